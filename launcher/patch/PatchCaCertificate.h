// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>

namespace Launcher {

// The deployment's CA certificate (PEM) this launcher was built with, or empty.
// Defined in a source file CMake writes from TAVREN_PATCH_CA_CERTIFICATE.
std::string embeddedCaCertificate();

} // namespace Launcher
