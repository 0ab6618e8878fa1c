#include "launcher/engine/LocalScan.h"

#include "launcher/engine/Digest.h"
#include "launcher/engine/InstallRoot.h"
#include "launcher/engine/SummaryFile.h"

#include <set>

namespace Launcher {

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The suffix of a compressed copy or a work file of icepatch2calc, or empty.
std::string ignoredSuffix(const std::string& name)
{
    for (const char* suffix : {".bz2temp", ".bz2", ".md5", ".tot"}) {
        if (endsWith(name, suffix))
            return suffix;
    }
    return {};
}

std::string childPath(const std::string& directory, const std::string& name)
{
    return directory == "." ? name : directory + '/' + name;
}

Ice::ByteSeq toBytes(const std::string& digest)
{
    return Ice::ByteSeq(digest.begin(), digest.end());
}

class Scanner {
public:
    Scanner(const InstallRoot& root, const std::function<bool(const std::string&)>& progress, FileList& list)
        : _root(root), _progress(progress), _list(list)
    {}

    bool scanDirectory(const std::string& directory)
    {
        FileEntry self;
        self.path = directory;
        self.checksum = pathChecksum(directory);
        self.size = -1;
        self.executable = false;
        _list.push_back(self);

        const std::vector<InstallRoot::DirectoryEntry> entries = _root.list(directory);
        std::set<std::string> names;
        for (const InstallRoot::DirectoryEntry& entry : entries)
            names.insert(entry.name);
        for (const InstallRoot::DirectoryEntry& entry : entries) {
            const std::string path = childPath(directory, entry.name);
            if (directory == "." && (entry.name == summaryFileName || entry.name == changeLogFileName))
                continue;
            if (InstallRoot::isPartName(entry.name)) {
                if (entry.status.kind != InstallRoot::Kind::Directory)
                    _root.removeFile(path);
                continue;
            }
            const std::string suffix = ignoredSuffix(entry.name);
            if (!suffix.empty()) {
                removeOrphan(directory, entry, suffix, entries);
                continue;
            }
            switch (entry.status.kind) {
            case InstallRoot::Kind::Directory:
                if (!scanDirectory(path))
                    return false;
                break;
            case InstallRoot::Kind::File:
                if (!_progress(path))
                    return false;
                _list.push_back(hashFile(path, entry.status.executable));
                break;
            case InstallRoot::Kind::Symlink:
                _list.push_back(linkEntry(path));
                break;
            default:
                break; // FIFOs, sockets and devices are not the installation's
            }
        }
        return true;
    }

private:
    // A compressed copy or work file goes when the file it belongs to is gone
    // or empty, as the stock scan removes them.
    void removeOrphan(const std::string& directory, const InstallRoot::DirectoryEntry& entry, const std::string& suffix,
                      const std::vector<InstallRoot::DirectoryEntry>& entries)
    {
        if (entry.status.kind == InstallRoot::Kind::Directory)
            return;
        const std::string base = entry.name.substr(0, entry.name.size() - suffix.size());
        bool keep = false;
        if (ignoredSuffix(base).empty()) {
            for (const InstallRoot::DirectoryEntry& other : entries) {
                if (other.name == base)
                    keep = other.status.kind == InstallRoot::Kind::File && other.status.size > 0;
            }
        }
        if (!keep)
            _root.removeFile(childPath(directory, entry.name));
    }

    FileEntry hashFile(const std::string& path, bool executable)
    {
        Digest digest = Digest::sha1();
        digest.update(path);
        _root.readFile(path, [&digest](const unsigned char* data, std::size_t size) { digest.update(data, size); });
        FileEntry entry;
        entry.path = path;
        entry.checksum = toBytes(digest.finish());
        entry.size = 0; // what the stock scan records for a file it hashed itself
        entry.executable = executable;
        return entry;
    }

    // No content hashes to this, so a list entry at the same path always
    // differs from the link and replaces it.
    static FileEntry linkEntry(const std::string& path)
    {
        Digest digest = Digest::sha1();
        digest.update(path);
        digest.update(std::string("\0symbolic link", 14));
        FileEntry entry;
        entry.path = path;
        entry.checksum = toBytes(digest.finish());
        entry.size = 0;
        entry.executable = false;
        return entry;
    }

    const InstallRoot& _root;
    const std::function<bool(const std::string&)>& _progress;
    FileList& _list;
};

} // namespace

bool scanInstallation(const InstallRoot& root, const std::function<bool(const std::string&)>& progress, FileList& list)
{
    list.clear();
    Scanner scanner(root, progress, list);
    if (!scanner.scanDirectory("."))
        return false;
    sortUnique(list);
    return true;
}

void removeLeftoverParts(const InstallRoot& root, const FileList& list)
{
    for (const FileEntry& entry : list) {
        if (!isDirectory(entry) || root.status(entry.path).kind != InstallRoot::Kind::Directory)
            continue;
        for (const InstallRoot::DirectoryEntry& child : root.list(entry.path)) {
            if (InstallRoot::isPartName(child.name) && child.status.kind != InstallRoot::Kind::Directory)
                root.removeFile(childPath(entry.path, child.name));
        }
    }
}

} // namespace Launcher
