// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Launcher {

// Messages from worker threads to the thread that owns the run: the workers
// never call back into the run themselves, so every feedback callback happens
// on the thread that called the patcher, in order.
template<typename Event>
class EventQueue {
public:
    void push(Event event)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _events.push_back(std::move(event));
        }
        _ready.notify_one();
    }

    // Everything queued so far, without waiting.
    std::vector<Event> takeAll()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<Event> events;
        events.swap(_events);
        return events;
    }

    // Waits up to `bound` for at least one event; empty when none came.
    std::vector<Event> waitAndTakeAll(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _ready.wait_for(lock, bound, [this] { return !_events.empty(); });
        std::vector<Event> events;
        events.swap(_events);
        return events;
    }

private:
    std::mutex _mutex;
    std::condition_variable _ready;
    std::vector<Event> _events;
};

} // namespace Launcher
