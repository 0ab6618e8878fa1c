// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/HandOver.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <exception>
#include <thread>

namespace Launcher {

namespace {

using Clock = std::chrono::steady_clock;

// How long a worker waits awake for its change while the UI thread serves: the
// UI thread makes one of the window's changes in a few microseconds.
constexpr auto workerWaitAwake = std::chrono::microseconds(30);
// How long the serving UI thread waits awake for a worker's next change: about
// what a patch run does between two changes when it checksums small files.
constexpr auto uiWaitAwake = std::chrono::microseconds(50);
// After waiting in vain, the UI thread goes back to sleep at once after this
// many turns of serving: while the worker waits for the network, waiting
// awake would only take the processor from the threads that do the work.
constexpr int turnsWithoutWaitingAwake = 2;
// The longest the UI thread serves without going back to its event loop.
constexpr auto servingSlice = std::chrono::milliseconds(4);

// Waits awake until `ready` holds or the time is up; whether it holds. It
// yields the processor while it waits, so that on a busy machine the thread it
// waits for, or any other, can run meanwhile.
template<typename Ready>
bool waitAwake(std::chrono::microseconds time, Ready ready)
{
    static const bool worthIt = std::thread::hardware_concurrency() > 1;
    if (!worthIt)
        return ready();
    const auto until = Clock::now() + time;
    while (!ready()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

struct HandOver::Request {
    enum State { Waiting, Done, Dropped };

    explicit Request(const std::function<void()>& what) : change(what) {}

    const std::function<void()>& change;
    std::exception_ptr failure;
    std::atomic<State> state{Waiting};
};

// A plain event wakes the UI thread: the worker hands nothing over through
// it, the changes wait in the queue of their own.
const QEvent::Type HandOver::serveEvent = QEvent::Type(QEvent::registerEventType());

HandOver::HandOver(QObject* parent) : QObject(parent) {}

void HandOver::postServe()
{
    QCoreApplication::postEvent(this, new QEvent(serveEvent));
}

bool HandOver::event(QEvent* event)
{
    if (event->type() != serveEvent)
        return QObject::event(event);
    serve();
    return true;
}

// Destroyed only when no worker can call any more.
HandOver::~HandOver() = default;

bool HandOver::run(const std::function<void()>& change)
{
    Request request(change);
    bool servePosted = false;
    bool serving = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        serving = _serving;
        if (_closed)
            return false;
        _waiting.push_back(&request);
        _waitingCount.fetch_add(1, std::memory_order_release);
        if (!_serving && !_servePosted)
            _servePosted = servePosted = true;
    }
    if (servePosted)
        postServe();

    const auto finished = [&request] { return request.state.load(std::memory_order_acquire) != Request::Waiting; };
    // Waiting awake pays only when the UI thread is serving already; otherwise
    // it has to be woken, which takes longer than the wait.
    if (!(serving && waitAwake(workerWaitAwake, finished))) {
        std::unique_lock<std::mutex> lock(_mutex);
        _done.wait(lock, finished);
    }
    if (request.state.load(std::memory_order_acquire) == Request::Dropped)
        return false;
    if (request.failure)
        std::rethrow_exception(request.failure);
    return true;
}

HandOver::Request* HandOver::take()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_waiting.empty())
        return nullptr;
    Request* request = _waiting.front();
    _waiting.pop_front();
    _waitingCount.fetch_sub(1, std::memory_order_relaxed);
    return request;
}

bool HandOver::nextArrivesSoon()
{
    if (_turnsWithoutWaitingAwake > 0) {
        --_turnsWithoutWaitingAwake;
        return false;
    }
    if (waitAwake(uiWaitAwake, [this] { return _waitingCount.load(std::memory_order_acquire) > 0; }))
        return true;
    _turnsWithoutWaitingAwake = turnsWithoutWaitingAwake;
    return false;
}

void HandOver::serve()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _servePosted = false;
        // A change that runs an event loop of its own may come back here; the
        // outer call goes on serving when it returns.
        if (_serving || _closed)
            return;
        _serving = true;
    }
    const auto sliceEnd = Clock::now() + servingSlice;
    for (;;) {
        Request* request = take();
        if (request == nullptr) {
            if (Clock::now() < sliceEnd && nextArrivesSoon())
                continue;
            break;
        }
        try {
            request->change();
        } catch (...) {
            request->failure = std::current_exception();
        }
        {
            // Under the lock, so that a worker about to sleep cannot miss it.
            std::lock_guard<std::mutex> lock(_mutex);
            request->state.store(Request::Done, std::memory_order_release);
        }
        _done.notify_all();
        if (Clock::now() >= sliceEnd)
            break;
    }
    bool servePosted = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _serving = false;
        if (!_waiting.empty() && !_servePosted && !_closed)
            _servePosted = servePosted = true;
    }
    // The rest waits behind what the event loop has queued meanwhile.
    if (servePosted)
        postServe();
}

void HandOver::close()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = true;
        for (Request* request : _waiting)
            request->state.store(Request::Dropped, std::memory_order_release);
        _waiting.clear();
        _waitingCount.store(0, std::memory_order_relaxed);
    }
    _done.notify_all();
}

} // namespace Launcher
