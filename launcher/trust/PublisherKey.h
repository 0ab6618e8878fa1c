// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/PublicKey.h"

#include <optional>

namespace Launcher {

// The publisher's public key this launcher was built with, as the build was
// given it (a PEM text or 64 hexadecimal digits), or empty. Defined in a
// source file CMake writes from TAVREN_PUBLISHER_KEY; that file defines nothing
// else, so a test program can link a key of its own in its place.
const char* builtInPublisherKeyText();

// The built-in key, or nothing when the launcher was built without one: it
// then checks no release. Throws ReleaseError when the built-in text is no
// key, which the build refuses already.
std::optional<PublicKey> publisherKey();

} // namespace Launcher
