// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "ReleaseTree.h"

#include <QStringList>

#include <vector>

namespace Publish {

class Progress;

// Reads each file once, for its SHA-256 and size and for its compressed copy
// "<file>.bz2" beside it, made exactly as icepatch2calc makes it (one bzip2
// stream, block size 5) but with the blocks compressed on every core. Each
// copy is written under a name icepatch2calc ignores and renamed into place
// when complete, dated at least a whole second after its file, so that
// icepatch2calc takes it as it is instead of compressing the file again (a
// file changed within the current second makes it wait for the next). An
// empty file gets no copy, as with icepatch2calc.
//
// Returns the digests in the order of `files` (absolute paths). Throws
// PublishError naming the file and the reason; copies not complete then are
// removed.
std::vector<FileDigest> compressFiles(const QStringList& files, Progress& progress, const QString& what);

// The number of threads that compress: one per core.
int compressionThreads();

} // namespace Publish
