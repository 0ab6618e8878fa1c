// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/EnginePatcher.h"

#include "launcher/installation/RelativePath.h"

#include "launcher/engine/EntryCheck.h"
#include "launcher/engine/Listing.h"
#include "launcher/engine/LocalScan.h"
#include "launcher/engine/ServerComparison.h"
#include "launcher/engine/SummaryFile.h"
#include "launcher/installation/ContentAdmission.h"
#include "launcher/installation/InstallRoot.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <stdexcept>

namespace Launcher {

namespace {

constexpr std::uint64_t megabyte = std::uint64_t{1024} * 1024;
// Placed files are recorded in batches: a directory sync and a log sync for
// many files at once, yet never much work lost to an interruption.
constexpr std::size_t largestRecordBatch = 64;
constexpr std::chrono::milliseconds longestRecordDelay{250};
// The feedback of a scan or a list goes in short bursts: the window keeps up.
constexpr std::size_t mostScanOrListCallbacksInBurst = 64;
constexpr std::chrono::milliseconds longestScanOrListBurst{20};

// The entries of `list` at `directory` or below it, as the stock client
// selects them; everything for "" or ".".
FileList below(const FileList& list, const std::string& directory)
{
    if (directory.empty() || directory == ".")
        return list;
    const std::string prefix = directory + '/';
    FileList selected;
    for (const FileEntry& entry : list) {
        if (entry.path == directory || entry.path.compare(0, prefix.size(), prefix) == 0)
            selected.push_back(entry);
    }
    return selected;
}

// Collapses "//" and "/./", drops a leading "./" and a trailing "/", as the
// stock client reads the directory it is given.
std::string simplify(std::string path)
{
    std::string::size_type at;
    while ((at = path.find("//")) != std::string::npos)
        path.erase(at, 1);
    while ((at = path.find("/./")) != std::string::npos)
        path.erase(at, 2);
    while (path.size() > 2 && path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.size() > 2 && path.compare(path.size() - 2, 2, "/.") == 0)
        path.erase(path.size() - 2);
    return path;
}

FileList minus(const FileList& from, const FileList& taken, bool (*less)(const FileEntry&, const FileEntry&))
{
    FileList rest;
    std::set_difference(from.begin(), from.end(), taken.begin(), taken.end(), std::back_inserter(rest), less);
    return rest;
}

// Makes the placed files' record durable: their directories first (the
// renames), then the log lines that say they are there.
class PlacementRecord {
public:
    PlacementRecord(const InstallRoot& root, ChangeLog& log, const std::multimap<std::string, FileEntry>& replaced)
        : _root(root), _log(log), _replaced(replaced)
    {}

    void add(const FileEntry& entry)
    {
        const auto old = _replaced.equal_range(entry.path);
        for (auto replaced = old.first; replaced != old.second; ++replaced)
            _log.add('-', replaced->second);
        _log.add('+', entry);
        _directories.insert(parentOf(entry.path));
        if (++_pending >= largestRecordBatch || std::chrono::steady_clock::now() - _since > longestRecordDelay)
            flush();
    }

    void flush()
    {
        for (const std::string& directory : _directories)
            _root.syncDirectory(directory);
        _directories.clear();
        _log.flush();
        _pending = 0;
        _since = std::chrono::steady_clock::now();
    }

private:
    const InstallRoot& _root;
    ChangeLog& _log;
    const std::multimap<std::string, FileEntry>& _replaced;
    std::set<std::string> _directories;
    std::size_t _pending = 0;
    std::chrono::steady_clock::time_point _since = std::chrono::steady_clock::now();
};

} // namespace

EnginePatcher::EnginePatcher(const IcePatch2::FileServerPrx& server, const IcePatch2::PatcherFeedbackPtr& feedback,
                             std::shared_ptr<const ContentAdmission> admission, EngineSettings settings)
    : _compressed(server->ice_compress(true)),
      _uncompressed(server->ice_compress(false)),
      _feedback(feedback),
      _admission(std::move(admission)),
      _settings(std::move(settings))
{}

EnginePatcher::~EnginePatcher() = default;

bool EnginePatcher::readLocalFiles()
{
    bool thorough = _settings.thorough;
    if (!thorough) {
        try {
            _local = loadSummary(*_root);
            _resumeRecords = removeLeftoverParts(*_root, _local);
        } catch (const std::exception& error) {
            thorough = _feedback->noFileSummary(error.what());
            if (!thorough)
                return false;
        }
    }
    if (!thorough)
        return true;
    if (!_feedback->checksumStart())
        return false;
    FeedbackBursts bursts(_settings.bursts, mostScanOrListCallbacksInBurst, longestScanOrListBurst);
    const bool scanned = scanInstallation(
        *_root,
        [this, &bursts](const std::string& path) {
            bursts.next();
            return _feedback->checksumProgress(path);
        },
        _local);
    bursts.end();
    if (!scanned)
        return false;
    if (!_feedback->checksumEnd())
        return false;
    saveSummary(*_root, _local);
    _resumeRecords = removeLeftoverParts(*_root, _local);
    return true;
}

bool EnginePatcher::compareWithServer()
{
    const TreeChecksums local = treeChecksums(_local);
    // The partitions' checksums are asked for with the tree's: a run that
    // needs them does not wait a second round trip, and one that does not
    // drops 5 KB.
    const Ice::AsyncResultPtr tree = _compressed->begin_getChecksum();
    const Ice::AsyncResultPtr partitions = _compressed->begin_getChecksumSeq();
    const Ice::ByteSeq remoteTree = _compressed->end_getChecksum(tree);
    if (local.tree == remoteTree)
        return true;
    if (!_feedback->fileListStart())
        return false;
    const IcePatch2::ByteSeqSeq remoteSeq = _compressed->end_getChecksumSeq(partitions);
    if (remoteSeq.size() != 256)
        throw std::runtime_error("server returned illegal value");
    // The server's answers must agree with each other: the partitions with
    // the tree, and (below) each list with its partition. A list that does
    // not is not the release the checksums describe.
    std::array<Ice::ByteSeq, 256> remote;
    std::copy(remoteSeq.begin(), remoteSeq.end(), remote.begin());
    if (checksumOfPartitions(remote) != remoteTree)
        throw std::runtime_error("The patch server's list does not match its checksums.");
    std::array<bool, 256> differs{};
    for (std::size_t i = 0; i < 256; ++i)
        differs[i] = local.partitions[i] != remote[i];
    // Only the partitions that differ are compared entry by entry.
    std::array<FileList, 256> localPartitions;
    for (const FileEntry& entry : _local) {
        if (differs[entry.checksum[0]])
            localPartitions[entry.checksum[0]].push_back(entry);
    }

    FileList fetched; // the entries of the partitions that differ
    PartitionChanges changes;
    FeedbackBursts bursts(_settings.bursts, mostScanOrListCallbacksInBurst, longestScanOrListBurst);
    const bool listed = fetchPartitions(_compressed, differs, [&](std::size_t i, FileList& entries) {
        if (differs[i]) {
            if (partitionChecksum(entries) != remote[i])
                throw std::runtime_error("The patch server's list does not match its checksums.");
            comparePartition(localPartitions[i], entries, changes);
            fetched.insert(fetched.end(), entries.begin(), entries.end());
        }
        bursts.next();
        return _feedback->fileListProgress(static_cast<Ice::Int>((i + 1) * 100 / 256));
    });
    bursts.end();
    if (!listed)
        return false;
    std::sort(fetched.begin(), fetched.end(), entryLess);
    // With nothing to fetch, nothing of the server's is written: its list is
    // the installation's own, less what it dropped and with new flags (each
    // entry it sent was checked on arrival). The usual case is an up-to-date
    // installation whose summary records a file of its own that no server
    // lists; its 20,000 entries are then not gathered and checked once more.
    if (!changes.update.empty()) {
        // The whole list the server now stands for is checked before anything
        // is touched: one bad entry and nothing happens.
        FileList serverList;
        serverList.reserve(_local.size() + fetched.size());
        for (const FileEntry& entry : _local) {
            if (!differs[entry.checksum[0]])
                serverList.push_back(entry);
        }
        serverList.insert(serverList.end(), fetched.begin(), fetched.end());
        std::inplace_merge(serverList.begin(), serverList.end() - static_cast<std::ptrdiff_t>(fetched.size()),
                           serverList.end(), entryLess);
        checkEmptyFilesBecomeDirectories(serverList);
        checkFileList(serverList, "patch server");
        if (_admission) {
            for (const FileEntry& entry : changes.update) {
                if (entry.path != "." && !_admission->lists(entry.path))
                    throw std::runtime_error("The publisher's release does not list `" + printablePath(entry.path)
                                             + "', which the patch server offers.");
            }
        }
    }
    if (!_feedback->fileListEnd())
        return false;
    // A removed record whose path the server still lists as a file leaves
    // the file alone: the server's list is the fetched partitions plus the
    // installation's entries of the others.
    const auto listedAsFile = [&](const std::string& path) {
        FileEntry probe;
        probe.path = path;
        const auto byPath = [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; };
        for (auto same = std::lower_bound(fetched.begin(), fetched.end(), probe, byPath);
             same != fetched.end() && same->path == path; ++same) {
            if (!isDirectory(*same))
                return true;
        }
        for (auto same = std::lower_bound(_local.begin(), _local.end(), probe, byPath);
             same != _local.end() && same->path == path; ++same) {
            if (!isDirectory(*same) && !differs[same->checksum[0]])
                return true;
        }
        return false;
    };
    _fileStays.clear();
    for (const FileEntry& old : changes.remove) {
        if (!isDirectory(old) && listedAsFile(old.path))
            _fileStays.insert(old.path);
    }
    _remove = std::move(changes.remove);
    _update = std::move(changes.update);
    _flags = std::move(changes.flags);
    std::sort(_remove.begin(), _remove.end(), entryLess);
    std::sort(_update.begin(), _update.end(), entryLess);
    std::sort(_flags.begin(), _flags.end(), entryLess);
    return true;
}

bool EnginePatcher::prepare()
{
    _local.clear();
    _remove.clear();
    _update.clear();
    _flags.clear();
    _fileStays.clear();
    _resumeRecords.clear();
    _resumes.clear();
    _log.reset();
    if (!_root)
        _root.reset(new InstallRoot(_settings.directory));
    if (!readLocalFiles() || !compareWithServer())
        return false;
    _resumes = takeResumePoints(*_root, _resumeRecords, _update, _admission.get());
    // All the run will download is checked before the first file changes:
    // the news and the licence go first, and must not be replaced by a run
    // that then finds no room for the rest.
    checkFreeSpace(_update);
    _log.reset(new ChangeLog(*_root));
    // The summary on disk is what was just loaded or scanned.
    _summaryCurrent = true;
    return true;
}

bool EnginePatcher::patch(const std::string& directory)
{
    if (!_log)
        throw std::runtime_error("the patcher was not prepared");
    const std::string selection = simplify(directory);
    const FileList remove = below(_remove, selection);
    const FileList update = below(_update, selection);
    const FileList flags = below(_flags, selection);
    if (!remove.empty() && !removeFiles(remove))
        return false;
    if (!update.empty() && !updateFiles(update))
        return false;
    if (!flags.empty())
        updateFlags(flags);
    return true;
}

// An empty file and a directory at the same path have the same checksum, so
// the server's checksums cannot tell that an empty file of the installation
// became a directory of the release: its record stands in the list where the
// release has a directory, below which the server lists entries. That is a
// conflict in the installation, not a fault of the server's list.
void EnginePatcher::checkEmptyFilesBecomeDirectories(const FileList& list) const
{
    std::set<std::string> emptyFiles;
    for (const FileEntry& entry : _local)
        if (!isDirectory(entry) && entry.size == 0)
            emptyFiles.insert(entry.path);
    if (emptyFiles.empty())
        return;
    for (const FileEntry& entry : list) {
        const std::string parent = parentOf(entry.path);
        if (entry.path != "." && emptyFiles.count(parent) != 0)
            throw std::runtime_error("The installation has an empty file `" + printablePath(parent)
                                     + "' where the release now has a folder (the patch protocol cannot tell the "
                                       "two apart): remove that file, then choose \"Verify/Update Gameclient\".");
    }
}

bool EnginePatcher::removeFiles(const FileList& files)
{
    if (_settings.remove < 1)
        return true;
    _summaryCurrent = false;
    // A file the server still lists stays: a new version is renamed over it
    // (removing it first would leave neither version after an interruption),
    // and an outdated second record of it must not take the file along.
    std::set<std::string> replaced;
    for (const FileEntry& entry : _update) {
        if (!isDirectory(entry))
            replaced.insert(entry.path);
    }
    try {
        for (auto entry = files.rbegin(); entry != files.rend(); ++entry) {
            if (entry->path == ".")
                continue;
            if (_settings.kept.count(entry->path) != 0) {
                _log->add('-', *entry);
                continue;
            }
            if (!isDirectory(*entry) && _fileStays.count(entry->path) != 0) {
                if (replaced.count(entry->path) != 0)
                    _replaced.emplace(entry->path, *entry);
                else
                    _log->add('-', *entry);
                continue;
            }
            try {
                if (isDirectory(*entry))
                    _root->removeDirectory(entry->path);
                else
                    _root->removeFile(entry->path);
                _log->add('-', *entry);
            } catch (const std::exception&) {
                if (_settings.remove < 2)
                    throw;
            }
        }
    } catch (...) {
        _log->flush();
        throw;
    }
    _log->flush();
    _local = minus(_local, files, entryLess);
    _remove = minus(_remove, files, entryLess);
    return true;
}

void EnginePatcher::checkFreeSpace(const FileList& files) const
{
    // The release's sizes are the decompressed files'; without them only the
    // compressed sizes are known, which a file that compresses well exceeds.
    std::uint64_t needed = 0;
    for (const FileEntry& entry : files) {
        if (isDirectory(entry) || entry.size == 0)
            continue;
        const std::optional<std::uint64_t> released = _admission ? _admission->listedSize(entry.path) : std::nullopt;
        const std::uint64_t size = released.value_or(static_cast<std::uint64_t>(entry.size));
        // What an earlier run kept of it is on the disk already.
        const auto kept = _resumes.find(entry.path);
        needed += size - (kept == _resumes.end() ? 0 : std::min(size, kept->second.decoded));
    }
    const std::uint64_t available = _root->freeBytes();
    if (needed > available)
        throw std::runtime_error("Not enough free disk space to update: "
                                 + std::to_string((needed + megabyte - 1) / megabyte) + " MB needed, "
                                 + std::to_string(available / megabyte) + " MB free.");
}

bool EnginePatcher::updateFiles(const FileList& files)
{
    checkFreeSpace(files);
    _summaryCurrent = false;
    // Directories first, so every file's directory is there when its
    // content arrives; a link standing where one goes is replaced.
    std::set<std::string> parents;
    FileList regular;
    for (const FileEntry& entry : files) {
        if (isDirectory(entry)) {
            _root->ensureDirectory(entry.path);
            _log->add('+', entry);
        } else {
            regular.push_back(entry);
            parents.insert(parentOf(entry.path));
        }
    }
    for (const std::string& parent : parents)
        _root->ensureDirectory(parent);
    // The new directories' own entries reach the disk before the log says
    // they are there.
    std::set<std::string> created;
    for (const FileEntry& entry : files) {
        if (isDirectory(entry) && entry.path != ".")
            created.insert(parentOf(entry.path));
    }
    for (const std::string& directory : created)
        _root->syncDirectory(directory);
    _log->flush();

    PlacementRecord record(*_root, *_log, _replaced);
    DownloadPipeline pipeline(*_root, _uncompressed, _feedback, _admission.get(), _settings.pipeline, _settings.bursts);
    bool completed = false;
    try {
        completed = pipeline.run(
            regular, [&record](const FileEntry& entry) { record.add(entry); }, _resumes);
    } catch (...) {
        record.flush();
        throw;
    }
    record.flush();
    if (!completed)
        return false;

    FileList local;
    std::set_union(_local.begin(), _local.end(), files.begin(), files.end(), std::back_inserter(local), entryLess);
    _local.swap(local);
    _update = minus(_update, files, entryLess);
    return true;
}

void EnginePatcher::updateFlags(const FileList& files)
{
    _summaryCurrent = false;
    for (const FileEntry& entry : files) {
        if (!isDirectory(entry))
            _root->setExecutable(entry.path, entry.executable);
    }
    FileList local = minus(_local, files, entryLessWithoutFlags);
    _local.clear();
    std::set_union(local.begin(), local.end(), files.begin(), files.end(), std::back_inserter(_local), entryLess);
    _flags = minus(_flags, files, entryLess);
}

void EnginePatcher::finish()
{
    if (_log) {
        _log->close();
        _log.reset();
    }
    if (!_root)
        _root.reset(new InstallRoot(_settings.directory));
    // An up-to-date installation's run writes nothing but drops its empty log.
    if (_summaryCurrent)
        _root->removeFile(changeLogFileName);
    else
        saveSummary(*_root, _local);
}

} // namespace Launcher
