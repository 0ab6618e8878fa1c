// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/LocalScan.h"

#include "launcher/installation/RelativePath.h"

#include "launcher/engine/Digest.h"
#include "launcher/engine/EntryCheck.h"
#include "launcher/engine/SummaryFile.h"
#include "launcher/installation/InstallRoot.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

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

Ice::ByteSeq toBytes(const std::string& digest)
{
    return Ice::ByteSeq(digest.begin(), digest.end());
}

// Hashes files on worker threads while the calling thread walks the tree and
// makes the feedback calls, so both cores work on a large installation. Each
// result lands in the entry it belongs to.
class HashPool {
public:
    explicit HashPool(const InstallRoot& root) : _root(root)
    {
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
        for (unsigned i = 0; i < count; ++i)
            _workers.emplace_back([this] { work(); });
    }

    ~HashPool() { stop(); }
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // The entry gets the checksum of its file; it must stay where it is.
    void add(FileEntry* entry)
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            // A bounded queue: the walk never runs far ahead of the hashing.
            _room.wait(lock, [this] { return _queue.size() < mostQueued; });
            _queue.push_back(entry);
        }
        _ready.notify_one();
    }

    // Waits for every file queued; throws the first failure.
    void finish()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _room.wait(lock, [this] { return _queue.empty() && _busy == 0; });
        if (_failure)
            std::rethrow_exception(_failure);
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _ready.notify_all();
        for (std::thread& worker : _workers) {
            if (worker.joinable())
                worker.join();
        }
        _workers.clear();
    }

private:
    static constexpr std::size_t mostQueued = 256;

    void work()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            _ready.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping)
                return;
            FileEntry& entry = *_queue.front();
            _queue.pop_front();
            ++_busy;
            _room.notify_all();
            // The entry's checksum is this worker's alone until it is filled.
            lock.unlock();
            std::exception_ptr failure;
            try {
                Digest digest = Digest::sha1();
                digest.update(entry.path);
                _root.readFile(entry.path,
                               [&digest](const unsigned char* data, std::size_t size) { digest.update(data, size); });
                const std::string sum = digest.finish();
                entry.checksum.assign(sum.begin(), sum.end());
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure && !_failure)
                _failure = failure;
            --_busy;
            _room.notify_all();
        }
    }

    const InstallRoot& _root;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::condition_variable _room;
    std::deque<FileEntry*> _queue;
    std::size_t _busy = 0;
    bool _stopping = false;
    std::exception_ptr _failure;
    std::vector<std::thread> _workers;
};

class Scanner {
public:
    Scanner(const InstallRoot& root, const std::function<bool(const std::string&)>& progress,
            std::deque<FileEntry>& list, HashPool& hashes)
        : _root(root), _progress(progress), _list(list), _hashes(hashes)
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
            if (directory == "."
                && (entry.name == summaryFileName || entry.name == changeLogFileName
                    || entry.name == verificationMarkerFileName))
                continue;
            if (InstallRoot::isPartName(entry.name) || InstallRoot::isResumeName(entry.name))
                continue;
            const std::string suffix = ignoredSuffix(entry.name);
            if (!suffix.empty()) {
                removeOrphan(directory, entry, suffix, entries);
                continue;
            }
            // A name no server entry may have (a control byte, a path too
            // long) stays the player's: never listed, so never removed.
            if (!pathProblem(path).empty())
                continue;
            switch (entry.status.kind) {
            case InstallRoot::Kind::Directory:
                if (!scanDirectory(path))
                    return false;
                break;
            case InstallRoot::Kind::File:
                if (!_progress(path))
                    return false;
                _list.push_back(fileEntry(path, entry.status.executable));
                _hashes.add(&_list.back());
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

    // Its checksum comes from the hash pool.
    static FileEntry fileEntry(const std::string& path, bool executable)
    {
        FileEntry entry;
        entry.path = path;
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
    // A deque: entries stay where they are while the workers fill them in.
    std::deque<FileEntry>& _list;
    HashPool& _hashes;
};

} // namespace

bool scanInstallation(const InstallRoot& root, const std::function<bool(const std::string&)>& progress, FileList& list)
{
    list.clear();
    std::deque<FileEntry> entries;
    {
        HashPool hashes(root);
        Scanner scanner(root, progress, entries, hashes);
        const bool scanned = scanner.scanDirectory(".");
        hashes.finish();
        if (!scanned)
            return false;
    }
    list.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    sortUnique(list);
    return true;
}

std::vector<std::string> removeLeftoverParts(const InstallRoot& root, const FileList& list)
{
    std::vector<std::string> records;
    for (const FileEntry& entry : list) {
        if (!isDirectory(entry) || root.status(entry.path).kind != InstallRoot::Kind::Directory)
            continue;
        // Every run looks, so only the temporary names are looked at closely.
        const std::vector<std::string> children = root.names(entry.path);
        std::set<std::string> kept;
        for (const std::string& name : children) {
            if (InstallRoot::isResumeName(name)) {
                records.push_back(childPath(entry.path, name));
                kept.insert(InstallRoot::partNameOfResumeName(name));
            }
        }
        for (const std::string& name : children) {
            if (!InstallRoot::isPartName(name))
                continue;
            const std::string part = childPath(entry.path, name);
            const InstallRoot::Kind kind = root.status(part).kind;
            if (kind == InstallRoot::Kind::File ? kept.count(name) == 0 : kind != InstallRoot::Kind::Directory)
                root.removeFile(part);
        }
    }
    return records;
}

} // namespace Launcher
