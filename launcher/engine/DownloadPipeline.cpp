// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/DownloadPipeline.h"

#include "launcher/engine/EntryCheck.h"
#include "launcher/engine/FileDecoder.h"
#include "launcher/installation/InstallRoot.h"

#include <Ice/LocalException.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace Launcher {

namespace {

// Bursts of feedback stay short, so that the window keeps up with the run.
constexpr std::size_t mostCallbacksInBurst = 256;
constexpr std::chrono::milliseconds longestBurst{20};

} // namespace

DownloadPipeline::DownloadPipeline(const InstallRoot& root, const IcePatch2::FileServerPrx& server,
                                   const IcePatch2::PatcherFeedbackPtr& feedback, const ContentAdmission* admission,
                                   const PipelineSettings& settings, const BurstHooks& bursts)
    : _root(root), _server(server), _feedback(feedback), _admission(admission), _settings(settings), _bursts(bursts)
{}

DownloadPipeline::~DownloadPipeline()
{
    stopWorkers();
}

void DownloadPipeline::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _work.notify_all();
    _placing.notify_all();
    for (std::thread& worker : _workers) {
        if (worker.joinable())
            worker.join();
    }
    _workers.clear();
    if (_placer.joinable())
        _placer.join();
    // Files not finished keep their old content: their temporary files go.
    _toPlace.clear();
    for (Job& job : _jobs)
        job.decoder.reset();
}

// What has arrived is still put in place (as the stock client empties its
// decompression queue when stopped): files whose bytes are all here end up
// installed, the others keep their old content.
void DownloadPipeline::drainWorkers()
{
    _work.notify_all();
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait_for(lock, _settings.workerSilence,
                   [this] { return _ready.empty() && _busyWorkers == 0 && _unplaced == 0; });
}

void DownloadPipeline::work()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _work.wait(lock, [this] { return _stopping || !_ready.empty(); });
        if (_stopping)
            return;
        const std::size_t index = _ready.front();
        _ready.pop_front();
        ++_busyWorkers;
        decode(lock, index);
        --_busyWorkers;
        notifyIfIdle();
    }
}

void DownloadPipeline::notifyIfIdle()
{
    if (_busyWorkers == 0 && _ready.empty() && _unplaced == 0)
        _idle.notify_all();
}

// Small files become durable in groups: whatever the workers finished while
// the last group's flush ran goes in the next one, so a slow disk gets fewer,
// larger flushes and the workers never wait for one. Each renamed file is
// reported placed; a group that fails removes its parts not yet renamed.
void DownloadPipeline::place()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _placing.wait(lock, [this] { return _stopping || !_toPlace.empty(); });
        if (_stopping)
            return;
        std::vector<Placement> group;
        group.swap(_toPlace);
        lock.unlock();
        // The file being added, then the file being renamed.
        std::size_t at = 0;
        try {
            InstallRoot::PartBatch batch(_root);
            for (; at < group.size(); ++at)
                batch.add(std::move(group[at].part), _jobs[group[at].job].entry->executable);
            at = 0;
            batch.commit([&](std::size_t i) {
                _events.push(Event{Event::Placed, group[i].job, 0, {}});
                at = i + 1;
            });
        } catch (const std::exception& error) {
            _events.push(Event{Event::Failed, group[std::min(at, group.size() - 1)].job, 0, error.what()});
        }
        lock.lock();
        _unplaced -= group.size();
        notifyIfIdle();
    }
}

// Feeds the job's chunks, in order, to its decoder until none is left; the
// last one places the file, or hands a file of one request to the placing
// thread. Called and returning with the lock held.
void DownloadPipeline::decode(std::unique_lock<std::mutex>& lock, std::size_t index)
{
    Job& job = _jobs[index];
    while (!job.chunks.empty() && !_stopping) {
        Chunk chunk = std::move(job.chunks.front());
        job.chunks.pop_front();
        lock.unlock();
        const std::int64_t size = static_cast<std::int64_t>(chunk.bytes.size());
        Event outcome{Event::Consumed, index, size, {}};
        std::unique_ptr<InstallRoot::PartFile> complete;
        try {
            if (!job.decoder) {
                if (job.entry->size >= _settings.resumableFrom) {
                    Resumable resumable;
                    resumable.spacing =
                        static_cast<std::uint64_t>(std::max(_settings.resumeSpacing, job.entry->size / 64));
                    if (chunk.attempt == 0)
                        resumable.from = job.resume;
                    job.decoder.reset(new FileDecoder(_root, *job.entry, _admission, _settings.outputCap, &resumable));
                } else {
                    job.decoder.reset(new FileDecoder(_root, *job.entry, _admission, _settings.outputCap));
                }
            }
            job.decoder->feed(chunk.bytes.data(), chunk.bytes.size());
            job.fed += size;
            if (job.fed == job.entry->size && job.entry->size <= _settings.requestSize) {
                complete = job.decoder->complete();
                job.decoder.reset();
            } else if (job.fed == job.entry->size) {
                job.decoder->place();
                job.decoder.reset();
                outcome.kind = Event::Placed;
            }
        } catch (const ContentMismatch& error) {
            outcome.kind = chunk.attempt == 0 ? Event::Retry : Event::Failed;
            outcome.error = error.what();
        } catch (const std::exception& error) {
            outcome.kind = Event::Failed;
            outcome.error = error.what();
        }
        lock.lock();
        if (complete) {
            _toPlace.push_back(Placement{index, std::move(complete)});
            ++_unplaced;
            _placing.notify_one();
        }
        if (outcome.kind == Event::Retry || outcome.kind == Event::Failed) {
            job.decoder.reset();
            job.fed = 0;
            job.badAttempt = chunk.attempt;
            // The rest of this attempt is of no use.
            for (const Chunk& left : job.chunks)
                outcome.bytes += static_cast<std::int64_t>(left.bytes.size());
            job.chunks.clear();
        }
        _events.push(std::move(outcome));
    }
    job.queued = false;
}

void DownloadPipeline::handle(const std::vector<Event>& events, const Placed& placed)
{
    for (const Event& event : events) {
        _bytesBuffered -= event.bytes;
        Job& job = _jobs[event.job];
        job.buffered -= event.bytes;
        switch (event.kind) {
        case Event::Consumed:
            break;
        case Event::Placed:
            job.finished = true;
            ++_finishedJobs;
            --_openFiles;
            if (job.entry->size > _settings.requestSize)
                --_openLargeFiles;
            placed(*job.entry);
            break;
        case Event::Retry:
            ++job.attempt;
            job.resume.reset();
            job.requested = 0;
            job.attemptReceived = 0;
            // Fetched again before anything new: the emitted callbacks wait for it.
            _fetching.push_front(event.job);
            break;
        case Event::Failed:
            throw std::runtime_error(event.error);
        }
    }
}

// The callbacks of every file that is done go out in bursts: many small files
// are done at once, and each callback would otherwise wait for the window.
bool DownloadPipeline::emitFeedback(const Placed& placed)
{
    FeedbackBursts bursts(_bursts, mostCallbacksInBurst, longestBurst);
    while (_emitted < _jobs.size()) {
        Job& job = _jobs[_emitted];
        const FileEntry& entry = *job.entry;
        if (!job.started) {
            job.started = true;
            bursts.next();
            if (!_feedback->patchStart(entry.path, entry.size, _updated, _total))
                return false;
        }
        if (entry.size == 0) {
            placeEmptyFile(_root, entry, _admission, _settings.emptiedFileKeepsItsMode);
            job.finished = true;
            ++_finishedJobs;
            placed(entry);
        } else {
            while (job.reported < entry.size) {
                const std::int64_t next = std::min(job.reported + _settings.progressStep, entry.size);
                if (next > job.received)
                    break;
                job.reported = next;
                bursts.next();
                if (!_feedback->patchProgress(next, entry.size, _updated + next, _total))
                    return false;
            }
            if (job.reported < entry.size)
                break;
            _updated += entry.size;
        }
        ++_emitted;
        bursts.next();
        if (!_feedback->patchEnd())
            return false;
    }
    bursts.end();
    return true;
}

// Requests go to the files being fetched in list order: each file gets what
// its window allows, and a file whose window is full leaves room for the ones
// after it, so small files keep coming while a big one is under way.
void DownloadPipeline::issueRequests()
{
    // A large file whose decoder lags behind its download holds no more than
    // its share of the budget while others are open, so that their decoders
    // keep the other cores busy instead of waiting behind it.
    const std::int64_t share = _settings.byteBudget / static_cast<std::int64_t>(_settings.mostOpenLargeFiles);
    const auto fill = [this, share](Job& job) {
        const std::size_t window = std::min<std::size_t>(
            _settings.fileWindowMost,
            _settings.fileWindowStart + static_cast<std::size_t>(job.attemptReceived / _settings.fileWindowGrowth));
        while (job.inFlight < window && job.requested < job.entry->size) {
            const std::int64_t held = job.buffered + static_cast<std::int64_t>(job.inFlight) * _settings.requestSize;
            if (_openLargeFiles > 1 && held >= share)
                return true;
            if (!issueRequest(static_cast<std::size_t>(&job - _jobs.data())))
                return false;
        }
        return true;
    };
    for (auto at = _fetching.begin(); at != _fetching.end();) {
        if (!fill(_jobs[*at]))
            return;
        at = _jobs[*at].requested == _jobs[*at].entry->size ? _fetching.erase(at) : at + 1;
    }
    for (;;) {
        while (_nextJob < _jobs.size() && _jobs[_nextJob].entry->size == 0)
            ++_nextJob;
        if (_nextJob == _jobs.size() || _openFiles >= _settings.mostOpenFiles)
            return;
        Job& job = _jobs[_nextJob];
        const bool large = job.entry->size > _settings.requestSize;
        if (large && _openLargeFiles >= _settings.mostOpenLargeFiles)
            return;
        job.open = true;
        if (job.resume) {
            // What an earlier run kept counts as received from the start.
            const auto kept = static_cast<std::int64_t>(job.resume->firstByte());
            job.requested = job.received = job.attemptReceived = job.fed = kept;
        }
        ++_openFiles;
        if (large)
            ++_openLargeFiles;
        _fetching.push_back(_nextJob++);
        if (!fill(job))
            return;
        if (job.requested == job.entry->size)
            _fetching.pop_back();
    }
}

// One request for the next piece of the file, when the limits allow it.
bool DownloadPipeline::issueRequest(std::size_t index)
{
    Job& job = _jobs[index];
    const std::int64_t size = std::min(_settings.requestSize, job.entry->size - job.requested);
    const std::int64_t held = _bytesInFlight + _bytesBuffered;
    if (_inFlight.size() >= _settings.mostRequestsInFlight
        || (held > 0 && (held + size > _settings.byteBudget || _bytesInFlight + size > bytesInFlightAllowed())))
        return false;
    if (_bytesReceived == 0 && _inFlight.empty())
        _firstRequest = std::chrono::steady_clock::now();
    Request request{index,
                    job.attempt,
                    job.requested,
                    size,
                    _server->begin_getLargeFileCompressed(job.entry->path, job.requested, static_cast<Ice::Int>(size)),
                    std::chrono::steady_clock::now()};
    _inFlight.push_back(std::move(request));
    _bytesInFlight += size;
    ++job.inFlight;
    job.requested += size;
    return true;
}

bool DownloadPipeline::rideOutOutage()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (!_outageSince)
        _outageSince = now;
    // Short pauses: a try costs one refused connection, and the run waits
    // at most a pause longer than the outage.
    const auto pause = std::chrono::milliseconds(std::min(500, 125 << std::min(_outageTries, 2)));
    if (now + pause - *_outageSince > _settings.longestOutage)
        return false;
    ++_outageTries;
    std::this_thread::sleep_for(pause);
    return true;
}

void DownloadPipeline::resendLostRequests(std::chrono::steady_clock::time_point lostSince)
{
    for (Request& lost : _inFlight) {
        if (lost.sent > lostSince)
            continue;
        lost.result = _server->begin_getLargeFileCompressed(_jobs[lost.job].entry->path, lost.position,
                                                            static_cast<Ice::Int>(lost.size));
        lost.sent = std::chrono::steady_clock::now();
    }
}

std::int64_t DownloadPipeline::bytesInFlightAllowed() const
{
    // A rate measured over less than this says little.
    constexpr std::chrono::milliseconds shortestMeasure{200};
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _firstRequest);
    if (_bytesReceived == 0 || elapsed < shortestMeasure)
        return std::min(_settings.firstBytesInFlight, _settings.mostBytesInFlight);
    const double perMillisecond = double(_bytesReceived) / double(elapsed.count());
    const auto allowed = static_cast<std::int64_t>(perMillisecond * double(_settings.invocationTimeout.count()) / 4);
    return std::clamp(allowed, 2 * _settings.requestSize, _settings.mostBytesInFlight);
}

bool DownloadPipeline::receiveOldest()
{
    Request request = std::move(_inFlight.front());
    _inFlight.pop_front();
    _bytesInFlight -= request.size;
    Job& job = _jobs[request.job];
    --job.inFlight;
    Ice::ByteSeq bytes;
    std::optional<std::chrono::steady_clock::time_point> recovered;
    for (;;) {
        try {
            bytes = _server->end_getLargeFileCompressed(request.result);
            recovered = _outageSince;
            _outageSince.reset();
            _outageTries = 0;
            break;
        } catch (const IcePatch2::FileAccessException& error) {
            throw std::runtime_error("error from IcePatch2 server for `" + printablePath(job.entry->path)
                                     + "': " + error.reason);
        } catch (const Ice::ConnectionLostException&) {
            if (!rideOutOutage())
                throw;
        } catch (const Ice::ConnectFailedException&) {
            if (!rideOutOutage())
                throw;
        } catch (const Ice::CloseConnectionException&) {
            if (!rideOutOutage())
                throw;
        }
        request.result = _server->begin_getLargeFileCompressed(job.entry->path, request.position,
                                                               static_cast<Ice::Int>(request.size));
        request.sent = std::chrono::steady_clock::now();
    }
    if (recovered)
        resendLostRequests(*recovered);
    // The server answers with exactly the bytes asked for (it pads past the
    // end of its file); anything else is not a server to believe.
    if (static_cast<std::int64_t>(bytes.size()) != request.size)
        throw std::runtime_error("size mismatch for `" + printablePath(job.entry->path) + "'");
    _bytesReceived += request.size;
    if (request.attempt == job.attempt) {
        job.attemptReceived += request.size;
        job.received = std::max(job.received, job.attemptReceived);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (request.attempt <= job.badAttempt)
        return false;
    job.chunks.push_back(Chunk{request.attempt, std::move(bytes)});
    _bytesBuffered += request.size;
    job.buffered += request.size;
    if (job.queued)
        return false;
    job.queued = true;
    _ready.push_back(request.job);
    return true;
}

// The oldest reply, and every one after it that is already here: the workers
// are woken once for all of them, not once a file.
void DownloadPipeline::receiveArrived()
{
    // Bounded, so that requests keep going out and feedback keeps up.
    constexpr int mostAtOnce = 64;
    std::size_t queued = 0;
    int received = 0;
    try {
        do {
            if (receiveOldest())
                ++queued;
        } while (++received < mostAtOnce && !_inFlight.empty() && _inFlight.front().result->isCompleted());
    } catch (...) {
        // What arrived before the failure is still decoded.
        _work.notify_all();
        throw;
    }
    if (queued > 1)
        _work.notify_all();
    else if (queued == 1)
        _work.notify_one();
}

bool DownloadPipeline::run(const FileList& files, const Placed& placed, const ResumePoints& resumes)
{
    _jobs.clear();
    _jobs.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        _jobs[i].entry = &files[i];
        const auto point = resumes.find(files[i].path);
        if (point != resumes.end() && files[i].size >= _settings.resumableFrom)
            _jobs[i].resume = point->second;
        if (files[i].size > 0)
            _total += files[i].size;
    }
    const unsigned workers = std::max(1u, _settings.workers);
    for (unsigned i = 0; i < workers; ++i)
        _workers.emplace_back([this] { work(); });
    _placer = std::thread([this] { place(); });

    const auto finish = [&] {
        stopWorkers();
        // Files placed while the run was ending are recorded too.
        for (const Event& event : _events.takeAll()) {
            if (event.kind == Event::Placed && !_jobs[event.job].finished) {
                _jobs[event.job].finished = true;
                placed(*_jobs[event.job].entry);
            }
        }
    };
    try {
        for (;;) {
            handle(_events.takeAll(), placed);
            if (!emitFeedback(placed)) {
                drainWorkers();
                finish();
                return false;
            }
            if (_finishedJobs == _jobs.size() && _emitted == _jobs.size())
                break;
            issueRequests();
            if (!_inFlight.empty()) {
                receiveArrived();
                continue;
            }
            std::vector<Event> events = _events.waitAndTakeAll(_settings.workerSilence);
            if (events.empty()) {
                _workersSilent = true;
                throw std::runtime_error("The patch engine's workers stopped answering.");
            }
            handle(events, placed);
        }
    } catch (...) {
        // A run that fails still decodes what arrived: a large file then
        // keeps it for the next run.
        if (!_workersSilent)
            drainWorkers();
        finish();
        throw;
    }
    finish();
    return true;
}

} // namespace Launcher
