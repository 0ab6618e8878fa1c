#include "launcher/engine/FileList.h"

#include "launcher/engine/Digest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Launcher {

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
    return !a.executable && b.executable;
}

bool entrySame(const FileEntry& a, const FileEntry& b)
{
    return compareWithoutFlags(a, b) == 0 && a.executable == b.executable;
}

void sortUnique(FileList& list)
{
    std::sort(list.begin(), list.end(), entryLess);
    list.erase(std::unique(list.begin(), list.end(), entrySame), list.end());
}

TreeChecksums treeChecksums(const FileList& list)
{
    std::array<std::string, 256> contributions;
    for (const FileEntry& entry : list) {
        if (entry.checksum.empty())
            continue;
        std::string& partition = contributions[entry.checksum[0]];
        partition.append(reinterpret_cast<const char*>(entry.checksum.data()), entry.checksum.size());
        partition.push_back(entry.executable ? '\1' : '\0');
    }
    TreeChecksums result;
    Digest tree = Digest::sha1();
    for (std::size_t i = 0; i < 256; ++i) {
        std::string checksum(checksumSize, '\0');
        if (!contributions[i].empty()) {
            Digest partition = Digest::sha1();
            partition.update(contributions[i]);
            checksum = partition.finish();
        }
        result.partitions[i].assign(checksum.begin(), checksum.end());
        tree.update(checksum);
    }
    const std::string whole = tree.finish();
    result.tree.assign(whole.begin(), whole.end());
    return result;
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
    std::string hex;
    char pair[3];
    for (const Ice::Byte byte : checksum) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

} // namespace Launcher
