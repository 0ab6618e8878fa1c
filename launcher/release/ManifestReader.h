// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/ReleaseManifest.h"

#include <QByteArray>

namespace Launcher {

// The first line of every manifest: the format and its version.
inline constexpr char manifestHeader[] = "tavren-release-manifest 1";

// Larger manifests are refused unread: about 300,000 entries.
inline constexpr qsizetype maximumManifestSize = qsizetype(32) << 20;

// Reads a manifest as writeManifest writes it, and nothing else: the header,
// "channel <name>", "release <number>", then "dir <path>" lines, "file <sha256>
// <size> <x|-> <path>" lines and "delta <sha256> <size> <from-version> <path>"
// lines, each kind in strictly increasing byte order of its paths. Every field
// is checked: positive release number, decimal sizes without leading zeros,
// 64 lowercase hexadecimal digits, safe paths (releasePathProblem) each listed
// once, every parent directory listed, a delta's path made from its version
// and its archive listed among the files. Throws ReleaseError with the line
// and the reason.
ReleaseManifest readManifest(const QByteArray& bytes);

} // namespace Launcher
