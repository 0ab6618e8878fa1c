// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/BackgroundThread.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Launcher {

struct BackgroundThread::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool alive = false;
};

BackgroundThread::BackgroundThread(std::function<void()> body)
    : _body(std::move(body)), _state(std::make_shared<State>())
{}

void BackgroundThread::start()
{
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->alive = true;
    }
    // The thread keeps its own reference to the state, so the BackgroundThread
    // object may be replaced or destroyed while the body still runs.
    std::shared_ptr<State> state = _state;
    try {
        std::thread([state, body = _body] {
            try {
                body();
            } catch (...) {
                // A body reports its own failures; one that escapes must not take
                // the whole program down with std::terminate.
                qWarning("A background worker ended with an unhandled error.");
            }
            std::lock_guard<std::mutex> lock(state->mutex);
            state->alive = false;
            state->finished.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->alive = false;
        throw;
    }
}

bool BackgroundThread::isAlive() const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->alive;
}

bool BackgroundThread::waitForFinished(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(_state->mutex);
    return _state->finished.wait_for(lock, limit, [this] { return !_state->alive; });
}

} // namespace Launcher
