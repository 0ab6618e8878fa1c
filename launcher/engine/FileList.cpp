// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/FileList.h"

#include "launcher/engine/Digest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Launcher {

// Orders file lists and computes their checksums. Entries compare by path, then directories before
// files, then by checksum; entryLess and entrySame add the executable flag, and sortUnique relies
// on both agreeing. treeChecksums spreads the entries over 256 partitions by the first byte of
// their checksum, hashes each partition, and hashes those results into the tree's checksum.
// Entries are hashed in the order given, so equal trees give equal checksums only if their lists
// are sorted alike.
int compareWithoutFlags(const FileEntry& a, const FileEntry& b)
{
    const int byPath = a.path.compare(b.path);
    if (byPath != 0)
        return byPath < 0 ? -1 : 1;
    if (isDirectory(a) != isDirectory(b))
        return isDirectory(a) ? -1 : 1;
    if (a.checksum != b.checksum)
        return a.checksum < b.checksum ? -1 : 1;
    return 0;
}

bool entryLessWithoutFlags(const FileEntry& a, const FileEntry& b)
{
    return compareWithoutFlags(a, b) < 0;
}

bool entryLess(const FileEntry& a, const FileEntry& b)
{
    const int order = compareWithoutFlags(a, b);
    if (order != 0)
        return order < 0;
    // Not executable sorts first; equal flags give false, as the strict ordering of std::sort
    // demands.
    return !a.executable && b.executable;
}

bool entrySame(const FileEntry& a, const FileEntry& b)
{
    return compareWithoutFlags(a, b) == 0 && a.executable == b.executable;
}

void sortUnique(FileList& list)
{
    // A summary or a server's list is in order already.
    if (!std::is_sorted(list.begin(), list.end(), entryLess))
        std::sort(list.begin(), list.end(), entryLess);
    // std::unique drops neighbours only, hence the sort before it. Entries with the same path but
    // different checksums or flags both stay.
    list.erase(std::unique(list.begin(), list.end(), entrySame), list.end());
}

namespace {

Ice::ByteSeq digestOf(const std::string& contribution)
{
    // A partition without entries is checksumSize zero bytes, not the SHA-1 of empty input.
    if (contribution.empty())
        return Ice::ByteSeq(checksumSize, 0);
    Digest digest = Digest::sha1();
    digest.update(contribution);
    const std::string bytes = digest.finish();
    return Ice::ByteSeq(bytes.begin(), bytes.end());
}

void contribute(std::string& contribution, const FileEntry& entry)
{
    contribution.append(reinterpret_cast<const char*>(entry.checksum.data()), entry.checksum.size());
    // The flag is hashed along with the checksum, so a change of the executable bit alone changes
    // the partition's and the tree's checksums.
    contribution.push_back(entry.executable ? '\1' : '\0');
}

} // namespace

TreeChecksums treeChecksums(const FileList& list)
{
    std::array<std::string, 256> contributions;
    for (const FileEntry& entry : list) {
        // Without a first byte there is no partition to choose, and indexing would read past the
        // end; such an entry counts in no checksum.
        if (!entry.checksum.empty())
            contribute(contributions[entry.checksum[0]], entry);
    }
    TreeChecksums result;
    for (std::size_t i = 0; i < 256; ++i)
        result.partitions[i] = digestOf(contributions[i]);
    result.tree = checksumOfPartitions(result.partitions);
    return result;
}

// Does not filter: the entries must be those of a single partition, in list order, for the result
// to equal the one treeChecksums computes for it.
Ice::ByteSeq partitionChecksum(const FileList& entries)
{
    std::string contribution;
    for (const FileEntry& entry : entries)
        contribute(contribution, entry);
    return digestOf(contribution);
}

Ice::ByteSeq checksumOfPartitions(const std::array<Ice::ByteSeq, 256>& partitions)
{
    Digest tree = Digest::sha1();
    for (const Ice::ByteSeq& partition : partitions)
        tree.update(partition.data(), partition.size());
    const std::string whole = tree.finish();
    return Ice::ByteSeq(whole.begin(), whole.end());
}

Ice::ByteSeq pathChecksum(const std::string& path)
{
    Digest digest = Digest::sha1();
    digest.update(path);
    const std::string bytes = digest.finish();
    return Ice::ByteSeq(bytes.begin(), bytes.end());
}

std::string checksumHex(const Ice::ByteSeq& checksum)
{
    // A summary holds one per file: tens of thousands of lines are written
    // at the end of a run.
    static const char digits[] = "0123456789abcdef";
    std::string hex(checksum.size() * 2, '0');
    for (std::size_t i = 0; i < checksum.size(); ++i) {
        // High half first: 0xa7 becomes "a7".
        hex[2 * i] = digits[checksum[i] >> 4];
        hex[2 * i + 1] = digits[checksum[i] & 0x0f];
    }
    return hex;
}

} // namespace Launcher
