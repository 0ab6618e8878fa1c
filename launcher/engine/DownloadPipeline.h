// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/EventQueue.h"
#include "launcher/engine/FeedbackBursts.h"
#include "launcher/engine/FileList.h"
#include "launcher/engine/ResumeRecord.h"
#include "launcher/installation/InstallRoot.h"

#include <IcePatch2/ClientUtil.h>
#include <IcePatch2/FileServer.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Launcher {

class ContentAdmission;
class FileDecoder;

constexpr std::int64_t kibibyte = 1024;
constexpr std::int64_t mebibyte = 1024 * kibibyte;

struct PipelineSettings {
    // What one request asks for at most; never more than is left of the file.
    std::int64_t requestSize = 256 * kibibyte;
    // The steps patchProgress reports in: the stock client's chunk size.
    std::int64_t progressStep = 100 * kibibyte;
    // Small files take a request each: a link of 100 Mbit/s over a 40 ms
    // round trip holds 0.5 MB, a hundred files of 5 KB, and the replies of
    // two round trips' worth keep it full while the workers place files.
    std::size_t mostRequestsInFlight = 512;
    // Requests in flight for one file: this many at first, one more for every
    // `fileWindowGrowth` bytes of it received, up to the most. A big file
    // fills a long link, and a run cut short has not fetched far ahead.
    std::size_t fileWindowStart = 2;
    std::size_t fileWindowMost = 4;
    std::int64_t fileWindowGrowth = 2 * mebibyte;
    std::int64_t mostBytesInFlight = 8 * mebibyte;
    // Every request must be answered within the invocation timeout, counted
    // from when it was sent: on a slow link, what is in flight is kept to
    // what arrives in a quarter of that time at the rate measured so far
    // (and to `firstBytesInFlight` before there is a rate).
    std::chrono::milliseconds invocationTimeout{60000};
    std::int64_t firstBytesInFlight = mebibyte;
    // Requested plus received-but-not-yet-decompressed bytes. The launcher
    // with its window holds about 40 MB before a run; this, the decompressors
    // and the workers' buffers keep a run of any size within 64 MB. On a fast
    // link 8 MiB in flight is still many times what the link holds (100 Mbit/s
    // over a 40 ms round trip holds 0.5 MB); on loopback the decompressors,
    // not the download, set the pace.
    std::int64_t byteBudget = 8 * mebibyte;
    // Files begun and not yet placed: requested, received, or decoded and
    // waiting for the next flush. From its decoding on, a file holds its temporary
    // file and its directory open.
    std::size_t mostOpenFiles = 640;
    // A file a release empties keeps the mode it had, as the stock client
    // truncates it in place; with removal on, the stock client removes the
    // old version first and creates the empty one anew, under the umask.
    bool emptiedFileKeepsItsMode = true;
    // Of those, files of more than one request: each holds a decompressor
    // (2 to 4 MB of bzip2 state) from its first piece to its last.
    std::size_t mostOpenLargeFiles = 4;
    // A file of one request is made durable with others: one flush of the
    // disk for all the files done while the flush before ran, then each is
    // renamed. Those files count among the open files.
    unsigned workers = 2;
    std::uint64_t outputCap = 8ull * 1024 * 1024 * 1024;
    // A connection lost in the middle of a download, with the server
    // refusing new ones, is ridden out this long: the requests are
    // idempotent, and are sent again once the server takes connections.
    std::chrono::milliseconds longestOutage{20000};
    // A file of this many compressed bytes or more survives the run: what
    // arrived is kept, in steps of `resumeSpacing` (or a 64th of the file,
    // when that is more), for the next run to go on from.
    std::int64_t resumableFrom = 4 * mebibyte;
    std::int64_t resumeSpacing = 2 * mebibyte;
    // The longest the run waits for its workers without hearing from them.
    std::chrono::milliseconds workerSilence{120000};
};

// Fetches and installs a list of files: many requests in flight across files,
// each file decompressed, checked and renamed into place by a worker thread
// as its bytes arrive, while the calling thread makes every feedback call in
// the stock client's order and with its arguments, file after file. A file
// whose content does not check out is fetched once more; a second mismatch
// fails the run. Memory stays within the byte budget whatever the sizes.
class DownloadPipeline {
public:
    using Placed = std::function<void(const FileEntry&)>;

    DownloadPipeline(const InstallRoot& root, const IcePatch2::FileServerPrx& server,
                     const IcePatch2::PatcherFeedbackPtr& feedback, const ContentAdmission* admission,
                     const PipelineSettings& settings, const BurstHooks& bursts = {});
    ~DownloadPipeline();
    DownloadPipeline(const DownloadPipeline&) = delete;
    DownloadPipeline& operator=(const DownloadPipeline&) = delete;

    // `files` (sizes >= 0, sorted) are installed; `placed` hears of each one
    // put in place, on this thread, before run() returns or throws. False
    // when the feedback asked to stop; unfinished files then keep their old
    // content. A file with a point in `resumes` goes on from there.
    bool run(const FileList& files, const Placed& placed, const ResumePoints& resumes = {});

private:
    struct Chunk {
        int attempt;
        Ice::ByteSeq bytes;
    };
    struct Job {
        const FileEntry* entry = nullptr;
        // The calling thread's.
        std::int64_t requested = 0;
        std::int64_t received = 0; // the most any attempt received: what progress reports
        std::int64_t attemptReceived = 0;
        std::int64_t reported = 0;
        int attempt = 0;
        std::optional<ResumePoint> resume; // for the first attempt
        std::size_t inFlight = 0;
        std::int64_t buffered = 0; // received, not yet taken by its decoder
        bool started = false;
        bool open = false;
        bool finished = false;
        // Shared with the workers, under _mutex.
        std::list<Chunk> chunks; // a list: nothing allocated for the many jobs without any
        bool queued = false;
        int badAttempt = -1;
        // The worker's while queued.
        std::unique_ptr<FileDecoder> decoder;
        std::int64_t fed = 0;
    };
    struct Request {
        std::size_t job;
        int attempt;
        std::int64_t position;
        std::int64_t size;
        Ice::AsyncResultPtr result;
        std::chrono::steady_clock::time_point sent;
    };
    struct Event {
        enum Kind { Consumed, Placed, Retry, Failed } kind;
        std::size_t job;
        std::int64_t bytes;
        std::string error;
    };

    // A decoded file of one request waiting for the next flush.
    struct Placement {
        std::size_t job;
        std::unique_ptr<InstallRoot::PartFile> part;
    };

    void work();
    void decode(std::unique_lock<std::mutex>& lock, std::size_t index);
    void place();
    // Under the lock: wakes drainWorkers() once nothing is left to do.
    void notifyIfIdle();
    void handle(const std::vector<Event>& events, const Placed& placed);
    bool emitFeedback(const Placed& placed);
    void issueRequests();
    bool issueRequest(std::size_t index);
    // Whether the reply made its file ready for a worker.
    bool receiveOldest();
    void receiveArrived();
    // Whether a request the transport lost is sent again: while the
    // connection has been gone for less than the outage the run rides out,
    // after a pause that grows with every try.
    bool rideOutOutage();
    // Once the server answers again: every request lost with the connection
    // goes again at once, rather than each after a pause of its own.
    void resendLostRequests(std::chrono::steady_clock::time_point lostSince);
    std::int64_t bytesInFlightAllowed() const;
    void stopWorkers();
    void drainWorkers();

    const InstallRoot& _root;
    IcePatch2::FileServerPrx _server;
    IcePatch2::PatcherFeedbackPtr _feedback;
    const ContentAdmission* _admission;
    PipelineSettings _settings;
    BurstHooks _bursts;

    std::vector<Job> _jobs;
    std::deque<Request> _inFlight;
    // Files with bytes still to ask for, in list order.
    std::deque<std::size_t> _fetching;
    std::size_t _nextJob = 0;
    std::size_t _emitted = 0;
    std::size_t _finishedJobs = 0;
    std::size_t _openFiles = 0;
    std::size_t _openLargeFiles = 0;
    std::int64_t _bytesInFlight = 0;
    std::int64_t _bytesBuffered = 0;
    std::int64_t _total = 0;
    std::int64_t _bytesReceived = 0;
    std::chrono::steady_clock::time_point _firstRequest;
    std::optional<std::chrono::steady_clock::time_point> _outageSince;
    int _outageTries = 0;
    std::int64_t _updated = 0;

    std::mutex _mutex;
    std::condition_variable _work;
    std::condition_variable _idle;
    std::deque<std::size_t> _ready;
    std::size_t _busyWorkers = 0;
    // Decoded files of one request, waiting for the placing thread, and how
    // many it has not yet placed (those and its group under way).
    std::condition_variable _placing;
    std::vector<Placement> _toPlace;
    std::size_t _unplaced = 0;
    bool _stopping = false;
    bool _workersSilent = false;
    std::vector<std::thread> _workers;
    std::thread _placer;
    EventQueue<Event> _events;
};

} // namespace Launcher
