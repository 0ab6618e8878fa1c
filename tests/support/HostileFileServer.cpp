// SPDX-License-Identifier: GPL-2.0-only
#include "support/HostileFileServer.h"

#include <Ice/Ice.h>

#include <bzlib.h>
#include <openssl/sha.h>

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>

namespace Launcher::Testing {

namespace {

// Runs an IcePatch2 file server inside the test process, whose list, checksums and bytes can be
// made to contradict each other. HostileFileServer owns the Ice communicator and passes each
// setting on to its Servant, which answers the clients on Ice's threads. A list is sorted and
// hashed into an immutable PartitionedList, and requests read whichever snapshot is current. File
// bytes are kept apart from the list, by path, together with rules for refusing or spoiling their
// transfer. One mutex guards all of this state, so a test may change it while clients are
// connected.
constexpr int partitions = 256;

// IcePatch2's order: path bytewise, directories before files, then the
// checksum, then the executable flag.
bool listedBefore(const ListedEntry& a, const ListedEntry& b)
{
    // A directory has size -1 and so yields false, which sorts before true: at the same path the
    // directory comes before the file.
    const bool aIsFile = a.size >= 0;
    const bool bIsFile = b.size >= 0;
    return std::tie(a.path, aIsFile, a.checksum, a.executable) < std::tie(b.path, bIsFile, b.checksum, b.executable);
}

// The first checksum byte picks the partition: 0x1f gives 31. A byte cannot exceed 255, and an
// entry without a checksum goes to 0, so the result is a valid index for whatever a test lists.
int partitionOf(const ListedEntry& entry)
{
    return entry.checksum.empty() ? 0 : entry.checksum[0];
}

IcePatch2::LargeFileInfo onTheWire(const ListedEntry& entry)
{
    IcePatch2::LargeFileInfo info;
    info.path = entry.path;
    info.checksum = entry.checksum;
    info.size = entry.size;
    info.executable = entry.executable;
    return info;
}

// The entries of each partition in IcePatch2's order, and the checksums a
// client compares its own installation with.
struct PartitionedList {
    std::array<IcePatch2::LargeFileInfoSeq, partitions> entries;
    // A partition without entries keeps these 20 zero bytes as its checksum; it does not get the
    // hash of empty input.
    IcePatch2::ByteSeqSeq partitionChecksums = IcePatch2::ByteSeqSeq(partitions, Ice::ByteSeq(20, 0));
    Ice::ByteSeq treeChecksum;

    explicit PartitionedList(const std::vector<ListedEntry>& list)
    {
        // Pointers are sorted, so the entries are not copied around and the caller's list keeps
        // its order.
        std::vector<const ListedEntry*> sorted;
        sorted.reserve(list.size());
        for (const ListedEntry& entry : list)
            sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(),
                  [](const ListedEntry* a, const ListedEntry* b) { return listedBefore(*a, *b); });
        std::array<QByteArray, partitions> hashed;
        for (const ListedEntry* listed : sorted) {
            const ListedEntry& entry = *listed;
            const int partition = partitionOf(entry);
            entries[partition].push_back(onTheWire(entry));
            // Each entry adds its checksum and one flag byte, 21 bytes for a regular SHA-1, in
            // sorted order. Another order would give another partition checksum for the same
            // entries.
            hashed[partition].append(reinterpret_cast<const char*>(entry.checksum.data()), int(entry.checksum.size()));
            hashed[partition].append(char(entry.executable ? 1 : 0));
        }
        QByteArray all;
        for (int partition = 0; partition < partitions; ++partition) {
            if (!hashed[partition].isEmpty())
                partitionChecksums[partition] = sha1(hashed[partition]);
            // Empty partitions count too, with their zeros, so the tree checksum is taken over 256
            // times 20, that is 5120 bytes.
            all.append(reinterpret_cast<const char*>(partitionChecksums[partition].data()), 20);
        }
        treeChecksum = sha1(all);
    }
};

} // namespace

Ice::ByteSeq sha1(const QByteArray& bytes)
{
    Ice::ByteSeq digest(SHA_DIGEST_LENGTH);
    SHA1(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()), digest.data());
    return digest;
}

ListedEntry directoryEntry(const std::string& path)
{
    // A directory has no content, so its path alone is hashed.
    return {path, sha1(QByteArray::fromStdString(path)), -1, false};
}

ListedEntry fileEntry(const std::string& path, const QByteArray& content, bool executable)
{
    // The size is that of the compressed stream, as this is what a client fetches. Empty content
    // counts as 0 although bzip2 would make a few bytes of it; publish() serves no bytes for such
    // a file, to match.
    const Ice::Long size = content.isEmpty() ? 0 : bzip2(content).size();
    // The path is hashed ahead of the uncompressed content, so equal files at two paths have
    // different checksums.
    return {path, sha1(QByteArray::fromStdString(path) + content), size, executable};
}

QByteArray bzip2(const QByteArray& content)
{
    // bzip2's own bound on its output: the input plus 1 % and 600 bytes.
    unsigned int length = unsigned(content.size() + content.size() / 100 + 600);
    QByteArray compressed(int(length), Qt::Uninitialized);
    // length goes in as the room available and comes out as the bytes written. For 1000 bytes of
    // content the room is 1000 + 10 + 600 = 1610, and truncate() then cuts the buffer to the real
    // stream. The cast is needed because the C interface takes a non-const source, which it only
    // reads.
    if (BZ2_bzBuffToBuffCompress(compressed.data(), &length, const_cast<char*>(content.constData()),
                                 unsigned(content.size()), 5, 0, 0)
        != BZ_OK)
        qFatal("bzip2 compression failed");
    compressed.truncate(int(length));
    return compressed;
}

// The setters run on the test's thread and the _async and get methods on Ice's. The latter are
// const, as the generated interface demands, which is why the mutex, the counters and the stalled
// requests are mutable.
class HostileFileServer::Servant final : public IcePatch2::FileServer {
public:
    void setList(std::vector<ListedEntry> list)
    {
        // Sorting and hashing happen before the lock is taken, so a huge list does not hold up
        // requests. Both snapshots are then replaced together, which also ends an earlier
        // listLater().
        auto partitioned = std::make_shared<PartitionedList>(list);
        std::lock_guard<std::mutex> lock(_mutex);
        _list = std::move(list);
        _checksums = std::move(partitioned);
        _listed = _checksums;
    }
    void addEntries(std::vector<ListedEntry> added)
    {
        // entries() and setList() each take the lock themselves. Holding it across both would
        // deadlock, as std::mutex is not recursive.
        const std::vector<ListedEntry> list = entries();
        // The added entries go to the front and nothing is merged: a path already listed is then
        // listed twice.
        added.insert(added.end(), list.begin(), list.end());
        setList(std::move(added));
    }
    std::vector<ListedEntry> entries() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _list;
    }
    void removeEntries(const std::string& path)
    {
        std::vector<ListedEntry> list = entries();
        // A file and a directory listed under the same path both go.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const ListedEntry& e) { return e.path == path; }),
                   list.end());
        setList(std::move(list));
    }
    void listLater(const std::vector<ListedEntry>& later)
    {
        auto listed = std::make_shared<PartitionedList>(later);
        std::lock_guard<std::mutex> lock(_mutex);
        // Only the snapshot the entries are answered from changes. _checksums and _list stay, so a
        // client sees checksums that do not belong to the entries it gets, until the next
        // setList().
        _listed = listed;
    }
    void serveBytes(const std::string& path, const QByteArray& bytes)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _bytes[path] = bytes;
    }
    void clearBytes()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _bytes.clear();
        // Transfer rules go with the bytes they were set for; refusals and the two counters stay.
        _transfers.clear();
    }
    void setTransfer(const std::string& path, Transfer transfer)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _transfers[path] = transfer;
    }
    int byteRequests() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _byteRequests;
    }
    qint64 bytesServed() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _bytesServed;
    }
    void refuseFrom(const std::string& path, qint64 position)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _refusedFrom[path] = position;
    }
    bool refuses(const std::string& path, Ice::Long pos) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _refusedFrom.find(path);
        // With a refusal from 65536 on, a request at 0 is answered and one at 65536 fails. A
        // negative position switches the refusal off.
        return found != _refusedFrom.end() && found->second >= 0 && pos >= found->second;
    }
    // Answers every request left waiting, so that the adapter can go.
    void releaseStalled()
    {
        std::vector<IcePatch2::AMD_FileServer_getLargeFileCompressedPtr> stalled;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // The requests are taken out under the lock but answered after it is released, so no
            // Ice call is made with the mutex held.
            stalled.swap(_stalled);
        }
        for (const auto& request : stalled)
            request->ice_exception(Ice::ObjectNotExistException(__FILE__, __LINE__));
    }

    IcePatch2::FileInfoSeq getFileInfoSeq(Ice::Int partition, const Ice::Current& current) const override
    {
        IcePatch2::FileInfoSeq legacy;
        // Built from the large-file answer, so the range check and the listLater() snapshot apply
        // here as well.
        for (const IcePatch2::LargeFileInfo& entry : getLargeFileInfoSeq(partition, current))
            legacy.push_back({entry.path, entry.checksum, Ice::Int(entry.size), entry.executable});
        return legacy;
    }
    IcePatch2::LargeFileInfoSeq getLargeFileInfoSeq(Ice::Int partition, const Ice::Current&) const override
    {
        if (partition < 0 || partition >= partitions)
            throw IcePatch2::PartitionOutOfRangeException();
        // The shared pointer keeps this snapshot alive while it is copied into the reply, even if
        // setList() replaces it meanwhile.
        return listed()->entries[std::size_t(partition)];
    }
    IcePatch2::ByteSeqSeq getChecksumSeq(const Ice::Current&) const override { return checksums()->partitionChecksums; }
    Ice::ByteSeq getChecksum(const Ice::Current&) const override { return checksums()->treeChecksum; }

    void getFileCompressed_async(const IcePatch2::AMD_FileServer_getFileCompressedPtr& request, const std::string& path,
                                 Ice::Int pos, Ice::Int num, const Ice::Current&) const override
    {
        QByteArray reply;
        if (refuses(path, pos))
            return request->ice_exception(IcePatch2::FileAccessException("cannot read `" + path + "'"));
        // Only large-file requests can be parked in _stalled, so here a path set to Never gets an
        // exception at once.
        if (!answer(path, pos, num, reply))
            return request->ice_exception(Ice::ObjectNotExistException(__FILE__, __LINE__));
        const auto* begin = reinterpret_cast<const Ice::Byte*>(reply.constData());
        request->ice_response({begin, begin + reply.size()});
    }
    void getLargeFileCompressed_async(const IcePatch2::AMD_FileServer_getLargeFileCompressedPtr& request,
                                      const std::string& path, Ice::Long pos, Ice::Int num,
                                      const Ice::Current&) const override
    {
        QByteArray reply;
        if (refuses(path, pos))
            return request->ice_exception(IcePatch2::FileAccessException("cannot read `" + path + "'"));
        if (!answer(path, pos, num, reply)) {
            std::lock_guard<std::mutex> lock(_mutex);
            // Keeping the request object is what leaves the call open: the dispatching thread
            // returns to the pool, and the client waits until releaseStalled().
            _stalled.push_back(request);
            return;
        }
        const auto* begin = reinterpret_cast<const Ice::Byte*>(reply.constData());
        request->ice_response({begin, begin + reply.size()});
    }

private:
    std::shared_ptr<const PartitionedList> checksums() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _checksums;
    }
    std::shared_ptr<const PartitionedList> listed() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _listed;
    }
    // The reply to a request for bytes; false when none is to be given.
    bool answer(const std::string& path, Ice::Long pos, Ice::Int num, QByteArray& reply) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_byteRequests;
        const auto found = _transfers.find(path);
        // A path without a rule of its own is served honestly.
        const Transfer transfer = found == _transfers.end() ? Transfer::Honest : found->second;
        if (transfer == Transfer::Never)
            return false;
        if (transfer == Transfer::Empty || num <= 0 || pos < 0)
            return true;
        // A path without registered bytes counts as zero bytes long, so an honest transfer answers
        // it with nothing but zeros.
        const QByteArray bytes = _bytes.count(path) ? _bytes.at(path) : QByteArray();
        if (transfer == Transfer::Truncated) {
            // Of 1000 bytes the first 500 are given: a request for 200 at 400 gets 100 bytes, and
            // one at 500 gets an empty reply.
            const Ice::Long half = bytes.size() / 2;
            if (pos < half)
                reply = bytes.mid(int(pos), int(std::min<Ice::Long>(num, half - pos)));
            return true;
        }
        // icepatch2server's way: always exactly `num` bytes, zeros past the end.
        reply = QByteArray(num, '\0');
        // For 200 bytes at 900 of 1000, the reply is the last 100 bytes and 100 zeros, and
        // _bytesServed grows by 100.
        if (pos < bytes.size()) {
            const QByteArray part = bytes.mid(int(pos), num);
            std::copy(part.begin(), part.end(), reply.begin());
            _bytesServed += part.size();
        }
        return true;
    }

    mutable std::mutex _mutex;
    std::vector<ListedEntry> _list;
    std::shared_ptr<const PartitionedList> _checksums = std::make_shared<PartitionedList>(std::vector<ListedEntry>{});
    // The same snapshot as _checksums unless listLater() has set them apart. It must be declared
    // after _checksums, as members are initialized in order of declaration.
    std::shared_ptr<const PartitionedList> _listed = _checksums;
    std::map<std::string, QByteArray> _bytes;
    std::map<std::string, Transfer> _transfers;
    mutable int _byteRequests = 0;
    mutable qint64 _bytesServed = 0;
    std::map<std::string, qint64> _refusedFrom;
    mutable std::vector<IcePatch2::AMD_FileServer_getLargeFileCompressedPtr> _stalled;
};

HostileFileServer::HostileFileServer() : _servant(new Servant)
{
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    // A stalled request must not keep the others from being answered.
    init.properties->setProperty("Ice.ThreadPool.Server.Size", "4");
    init.properties->setProperty("Ice.ThreadPool.Server.SizeMax", "4");
    // A list of a million entries goes out in one reply.
    init.properties->setProperty("Ice.MessageSizeMax", "0");
    // Failed requests and dropped connections are what the tests provoke, so Ice is kept from
    // logging them.
    init.properties->setProperty("Ice.Warn.Connections", "0");
    init.properties->setProperty("Ice.Warn.Dispatch", "0");
    _communicator = Ice::initialize(init);
    // Port 0 lets the system choose a free one, so servers in parallel tests do not collide.
    const Ice::ObjectAdapterPtr adapter =
        _communicator->createObjectAdapterWithEndpoints("HostileFileServer", "tcp -h 127.0.0.1 -p 0");
    // Added before the adapter is activated, so that the very first request finds its object.
    adapter->add(_servant, Ice::stringToIdentity("IcePatch2/server"));
    adapter->activate();
    // The endpoint asked for says port 0; only the adapter's own endpoint tells which port was
    // bound.
    const Ice::TCPEndpointInfoPtr info =
        Ice::TCPEndpointInfoPtr::dynamicCast(adapter->getEndpoints().front()->getInfo());
    _port = info->port;
}

HostileFileServer::~HostileFileServer()
{
    _servant->releaseStalled();
    _communicator->destroy();
}

QString HostileFileServer::endpoint() const
{
    return QStringLiteral("tcp -h 127.0.0.1 -p %1").arg(_port);
}

void HostileFileServer::publish(const QMap<QString, QByteArray>& files)
{
    // Keyed by path, so a directory shared by many files is listed once.
    std::map<std::string, ListedEntry> directories{{".", directoryEntry(".")}};
    std::vector<ListedEntry> list;
    _servant->clearBytes();
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const std::string path = file.key().toStdString();
        list.push_back(fileEntry(path, file.value()));
        _servant->serveBytes(path, file.value().isEmpty() ? QByteArray() : bzip2(file.value()));
        // "q/data/a.txt" adds "q/data" and then "q", whose parent is "." and ends the loop; the
        // root is in the map from the start.
        for (QString parent = QFileInfo(file.key()).path(); parent != QLatin1String(".");
             parent = QFileInfo(parent).path())
            directories.emplace(parent.toStdString(), directoryEntry(parent.toStdString()));
    }
    for (const auto& directory : directories)
        list.push_back(directory.second);
    // The list goes in last, so a client that sees it finds the bytes already registered. Its
    // order does not matter, as the partitions are sorted.
    _servant->setList(std::move(list));
}

std::vector<ListedEntry> HostileFileServer::entries() const
{
    return _servant->entries();
}

void HostileFileServer::addEntries(std::vector<ListedEntry> entries)
{
    _servant->addEntries(std::move(entries));
}

void HostileFileServer::serveBytes(const std::string& path, const QByteArray& bytes)
{
    _servant->serveBytes(path, bytes);
}

void HostileFileServer::removeEntries(const std::string& path)
{
    _servant->removeEntries(path);
}

void HostileFileServer::listLater(const std::vector<ListedEntry>& later)
{
    _servant->listLater(later);
}

void HostileFileServer::setTransfer(const std::string& path, Transfer transfer)
{
    _servant->setTransfer(path, transfer);
}

// A running total that publish() does not reset: to measure one update, compare the values before
// and after it.
qint64 HostileFileServer::bytesServed() const
{
    return _servant->bytesServed();
}

// The refusal outlives publish(), so undo it with a negative position before using the path again.
void HostileFileServer::refuseFrom(const std::string& path, qint64 position)
{
    _servant->refuseFrom(path, position);
}

int HostileFileServer::byteRequests() const
{
    return _servant->byteRequests();
}

} // namespace Launcher::Testing
