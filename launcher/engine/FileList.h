// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <IcePatch2/FileInfo.h>

#include <array>
#include <string>

namespace Launcher {

using FileEntry = IcePatch2::LargeFileInfo;
using FileList = IcePatch2::LargeFileInfoSeq;

constexpr std::size_t checksumSize = 20;

inline bool isDirectory(const FileEntry& entry)
{
    return entry.size < 0;
}

// The one order of every list, on the wire and on disk: path (bytes, unsigned),
// a directory before a file, checksum, then the executable flag.
int compareWithoutFlags(const FileEntry& a, const FileEntry& b);
bool entryLess(const FileEntry& a, const FileEntry& b);
bool entryLessWithoutFlags(const FileEntry& a, const FileEntry& b);
bool entrySame(const FileEntry& a, const FileEntry& b);

// Sorts and drops entries that are the same in every respect.
void sortUnique(FileList& list);

// The checksums the server compares with: one per partition (entries whose
// checksum starts with the partition's number), and one of them all.
struct TreeChecksums {
    std::array<Ice::ByteSeq, 256> partitions;
    Ice::ByteSeq tree;
};
// `list` must be sorted.
TreeChecksums treeChecksums(const FileList& list);
// The checksum of one partition's entries (sorted); 20 zero bytes for none.
Ice::ByteSeq partitionChecksum(const FileList& entries);
// The checksum of the whole tree from its 256 partition checksums.
Ice::ByteSeq checksumOfPartitions(const std::array<Ice::ByteSeq, 256>& partitions);

// SHA-1 of the path's bytes: the checksum of a directory and of an empty file.
Ice::ByteSeq pathChecksum(const std::string& path);

std::string checksumHex(const Ice::ByteSeq& checksum);

} // namespace Launcher
