// SPDX-License-Identifier: GPL-2.0-only
#include "ParallelCompression.h"

#include "Bzip2Blocks.h"
#include "Progress.h"
#include "PublishError.h"

#include "launcher/release/Sha256.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Publish {

namespace {

// Hashes files and compresses them block by block on several threads. The calling thread reads one
// file after another, hashes it, splits it where BlockSplitter says and queues the blocks through
// submit(); the threads in work() compress them in whatever order they come, and writeOut() puts
// each file's blocks back in order before the copy is renamed into place. Compression::_mutex
// guards the queue, the budget and the first error, while each FileCopy has a mutex of its own for
// its output. An error on either side stops both, and run() throws it once the threads have ended.
constexpr qint64 readSize = qint64(1) << 20;
// Input held at once between reading and writing: blocks waiting for a
// thread, being compressed, or compressed but waiting for an earlier block of
// their file. About 130 blocks of incompressible data.
constexpr qint64 inputBudget = qint64(64) << 20;

// The name icepatch2calc itself writes a copy under, and ignores.
QString temporaryCopy(const QString& file)
{
    return file + QStringLiteral(".bz2temp");
}

// One file's copy, written block by block in order as the blocks are done.
struct FileCopy {
    QString path;
    // Guards the members below once blocks are queued. The reading thread sets `out` before it
    // submits the first block, so the threads find it ready.
    std::mutex mutex;
    std::unique_ptr<QFile> out;
    StreamJoiner joiner;
    // Blocks compressed ahead of their turn, by index; an entry leaves when `next` reaches it.
    std::map<int, CompressedBlock> waiting;
    int next = 0;
    int blocks = -1; // known once its last block is compressed
    // Once true, no temporary file is left to remove.
    bool complete = false;
};

// A piece of one file on its way to a thread. `file` points into the copies run() owns, which
// outlive the threads because run() joins them first.
struct Block {
    FileCopy* file;
    int index;
    bool last;
    QByteArray input;
};

// Serves one run() only: neither _closing nor _error is ever reset.
class Compression {
public:
    explicit Compression(Progress& progress) : _progress(progress) {}

    void run(const QStringList& files, std::vector<FileDigest>& digests);

private:
    void work();
    void compressed(Block& block, CompressedBlock result);
    void writeOut(FileCopy& copy);
    void submit(Block block);
    void readFile(FileCopy& copy, FileDigest& digest);
    void fail(const QString& message);
    bool failed();

    Progress& _progress;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Block> _queue;
    // Input bytes of blocks queued or being compressed. They are given back after compressed()
    // returns, whether or not the block could be written yet.
    qint64 _held = 0;
    bool _closing = false;
    std::optional<QString> _error;
};

// Keeps the first message, since later ones tend to follow from it, and wakes both the threads and
// a reader waiting in submit().
void Compression::fail(const QString& message)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_error)
        _error = message;
    _changed.notify_all();
}

bool Compression::failed()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _error.has_value();
}

// Blocks the reader while the budget is used up. The test for _held > 0 lets a block larger than
// the whole budget through once nothing else is held; without it the wait would never end. After
// an error the block is dropped, as run() is going to throw.
void Compression::submit(Block block)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The progress line is kept moving while the threads catch up.
    while (!_error && _held > 0 && _held + block.input.size() > inputBudget) {
        _changed.wait_for(lock, std::chrono::milliseconds(100));
        // Released while drawing, so that the threads can take and return blocks meanwhile.
        lock.unlock();
        _progress.show();
        lock.lock();
    }
    if (_error)
        return;
    _held += block.input.size();
    _queue.push_back(std::move(block));
    _changed.notify_all();
}

void Compression::work()
{
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [this] { return !_queue.empty() || _closing || _error; });
            // An empty queue here means _closing, as the wait ends for nothing else. After an
            // error, blocks still queued are abandoned.
            if (_error || _queue.empty())
                return;
            block = std::move(_queue.front());
            _queue.pop_front();
        }
        try {
            compressed(block, compressBlock(block.input.constData(), block.input.size()));
        } catch (const PublishError& error) {
            fail(QStringLiteral("cannot compress %1: %2").arg(block.file->path, error.message()));
        }
        const qint64 size = block.input.size();
        // Frees the input before its size is given back, so that _held does not promise memory
        // still in use.
        block.input.clear();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _held -= size;
        }
        _changed.notify_all();
        _progress.done(0, size);
    }
}

// Called by the threads in any order. If block 2 of three comes first, it waits and `blocks`
// becomes 3; block 0 is written when it comes, and block 1 then takes block 2 out with it. An
// exception releases the copy's mutex before work() calls fail(), so the two mutexes are never
// held together.
void Compression::compressed(Block& block, CompressedBlock result)
{
    FileCopy& copy = *block.file;
    std::lock_guard<std::mutex> lock(copy.mutex);
    copy.waiting.emplace(block.index, std::move(result));
    if (block.last)
        copy.blocks = block.index + 1;
    writeOut(copy);
}

// Writes the blocks that are next in order; the last one completes the copy.
void Compression::writeOut(FileCopy& copy)
{
    for (auto it = copy.waiting.find(copy.next); it != copy.waiting.end(); it = copy.waiting.find(copy.next)) {
        copy.joiner.add(it->second);
        copy.waiting.erase(it);
        ++copy.next;
        // finish() must come before the last take(), or what it adds to the stream would not be
        // written.
        if (copy.next == copy.blocks)
            copy.joiner.finish();
        const QByteArray bytes = copy.joiner.take();
        if (copy.out->write(bytes) != bytes.size())
            throw PublishError(
                QStringLiteral("cannot write %1: %2").arg(copy.out->fileName(), copy.out->errorString()));
    }
    if (copy.next != copy.blocks)
        return;

    if (!copy.out->flush())
        throw PublishError(QStringLiteral("cannot write %1: %2").arg(copy.out->fileName(), copy.out->errorString()));
    // Flushed and closed first, so that the final name only ever shows a complete copy.
    copy.out->close();
    std::error_code error;
    // Unlike QFile::rename(), this replaces the copy an earlier run left under the name.
    std::filesystem::rename(QFile::encodeName(temporaryCopy(copy.path)).constData(),
                            QFile::encodeName(copy.path + QStringLiteral(".bz2")).constData(), error);
    if (error)
        throw PublishError(QStringLiteral("cannot rename %1 to %1.bz2: %2")
                               .arg(temporaryCopy(copy.path), QString::fromLocal8Bit(error.message().c_str())));
    copy.complete = true;
    _progress.done(1, 0);
}

void Compression::readFile(FileCopy& copy, FileDigest& digest)
{
    QFile file(copy.path);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(copy.path, file.errorString()));
    Launcher::Sha256 hash;
    BlockSplitter splitter;
    QByteArray pending; // the input of the block being read
    int index = 0;
    QByteArray chunk(readSize, Qt::Uninitialized);
    for (;;) {
        // The digest stays unfinished here, which does no harm: run() throws instead of returning
        // the digests.
        if (failed())
            return;
        const qint64 count = file.read(chunk.data(), readSize);
        if (count < 0)
            throw PublishError(QStringLiteral("cannot read %1: %2").arg(copy.path, file.errorString()));
        if (count == 0)
            break;
        // The size is zero only until the first chunk has been counted, so the copy is opened
        // once, before any of its blocks is queued, and not at all for an empty file.
        if (digest.size == 0) {
            copy.out = std::make_unique<QFile>(temporaryCopy(copy.path));
            if (!copy.out->open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw PublishError(
                    QStringLiteral("cannot write %1: %2").arg(copy.out->fileName(), copy.out->errorString()));
        }
        hash.add(chunk.constData(), count);
        qint64 taken = 0;
        // Block starts count from the beginning of the file, and digest.size is still the offset
        // of this chunk. With 1048576 bytes before it, a start at 1500000 lies at 451424 in the
        // chunk: the bytes up to there end the pending block, the rest begins the next.
        for (const std::int64_t start : splitter.feed(chunk.constData(), count)) {
            const qint64 inChunk = start - digest.size;
            pending.append(chunk.constData() + taken, qsizetype(inChunk - taken));
            submit(Block{&copy, index++, false, std::move(pending)});
            // A moved-from array has no promised content, so the next block starts from a new one.
            pending = QByteArray();
            taken = inChunk;
        }
        pending.append(chunk.constData() + taken, qsizetype(count - taken));
        digest.size += count;
        _progress.show();
    }
    digest.sha256 = hash.result();
    if (digest.size > 0) {
        // Only the end of the file shows which block is the last, so the remaining input is queued
        // after the loop.
        submit(Block{&copy, index, true, std::move(pending)});
    } else {
        copy.complete = true;
        _progress.done(1, 0);
    }
}

void Compression::run(const QStringList& files, std::vector<FileDigest>& digests)
{
    // Held by pointer, because a FileCopy contains a mutex and cannot move, and the blocks keep
    // its address.
    std::vector<std::unique_ptr<FileCopy>> copies;
    copies.reserve(std::size_t(files.size()));
    for (const QString& path : files) {
        copies.push_back(std::make_unique<FileCopy>());
        copies.back()->path = path;
    }
    digests.assign(std::size_t(files.size()), FileDigest{});

    std::vector<std::thread> threads;
    threads.reserve(std::size_t(compressionThreads()));
    for (int i = 0; i < compressionThreads(); ++i)
        threads.emplace_back([this] {
            try {
                work();
            } catch (const PublishError& error) {
                fail(error.message());
            }
        });
    try {
        for (std::size_t i = 0; i < copies.size() && !failed(); ++i)
            readFile(*copies[i], digests[i]);
    } catch (const PublishError& error) {
        fail(error.message());
    }
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // Set after all reading, or the threads would take a queue that is empty for a moment as
        // the end.
        _closing = true;
        _changed.notify_all();
        // The threads end once the queue is empty; the line moves meanwhile.
        while (!_error && !_queue.empty()) {
            _changed.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            _progress.show();
            lock.lock();
        }
    }
    for (std::thread& thread : threads)
        thread.join();

    // Read without the mutex, since the threads have been joined. Copies completed before the
    // error stay.
    if (_error) {
        for (const auto& copy : copies) {
            if (copy->out) {
                copy->out->close();
                if (!copy->complete)
                    QFile::remove(temporaryCopy(copy->path));
            }
        }
        throw PublishError(*_error);
    }
}

} // namespace

int compressionThreads()
{
    // hardware_concurrency() may answer 0 when the number is unknown.
    return int(std::max(1U, std::thread::hardware_concurrency()));
}

std::vector<FileDigest> compressFiles(const QStringList& files, Progress& progress, const QString& what)
{
    qint64 bytes = 0;
    QDateTime latest;
    for (const QString& file : files) {
        const QFileInfo info(file);
        bytes += info.size();
        if (!latest.isValid() || info.lastModified() > latest)
            latest = info.lastModified();
    }
    // icepatch2calc compresses a file again unless its copy is newer than the
    // file by whole seconds. A file changed in this second would get a copy of
    // the same second; the copies are made from the next one on. A file dated
    // later than that (a clock set wrong) is merely compressed twice.
    const qint64 nextSecond = latest.isValid() ? (latest.toMSecsSinceEpoch() / 1000 + 1) * 1000 : 0;
    // In milliseconds: a newest file at 5300 gives 6000 as the next second, so at 5700 the wait is
    // 300. Without files, or with old ones, it is negative and nothing sleeps.
    const qint64 wait = nextSecond - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0 && wait <= 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    progress.start(what, files.size(), bytes);
    std::vector<FileDigest> digests;
    Compression(progress).run(files, digests);
    progress.finish();
    return digests;
}

} // namespace Publish
