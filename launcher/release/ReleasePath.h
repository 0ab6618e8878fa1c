// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

// Why a path cannot stand in a release manifest, or an empty text when it can.
// A release path is relative and '/'-separated, with no empty, "." or ".."
// component, no backslash, colon or control character (a colon names a drive
// or an alternate data stream on Windows), and it is none of the files that
// IcePatch2 or the manifest keep for themselves (see isLeftOutOfRelease).
QString releasePathProblem(const QString& path);

// Whether a path of a release tree is kept out of its manifest: IcePatch2's
// summary and log and the manifest and its signature at the top, and anything
// named like IcePatch2's compressed and temporary files (".bz2", ".bz2temp",
// ".md5", ".tot"), which icepatch2calc never lists and so are never served.
bool isLeftOutOfRelease(const QString& path);

// Why a text cannot be an asset version that names a delta, or an empty text
// when it can: the launcher reads the installed version as the first word of
// "q/PublicRelease/assets.ver", at most 20 bytes, and puts it into the delta's
// file name. So a version is 1 to 20 printable ASCII characters without a
// slash, backslash or colon and without "..".
QString assetVersionProblem(const QString& version);

} // namespace Launcher
