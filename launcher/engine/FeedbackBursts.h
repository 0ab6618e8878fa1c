// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace Launcher {

// How the engine tells its feedback that callbacks come back to back, with
// nothing for the player to wait for in between: the feedback of many small
// files, of a scan, of the server's list. A feedback that shows its calls on
// another thread can then deliver a burst's calls together instead of one at a
// time. Either hook may be empty.
struct BurstHooks {
    std::function<void()> begin;
    std::function<void()> end;
};

// Groups the callbacks made through it into bursts of at most `most`
// callbacks and `longest` time, so that the feedback never lags far behind.
class FeedbackBursts {
public:
    FeedbackBursts(const BurstHooks& hooks, std::size_t most, std::chrono::milliseconds longest);
    // Ends a burst still open without raising: the run is unwinding already.
    ~FeedbackBursts();
    FeedbackBursts(const FeedbackBursts&) = delete;
    FeedbackBursts& operator=(const FeedbackBursts&) = delete;

    // Before a callback: opens a burst, or begins a new one once the open one
    // is full or old.
    void next();
    // Ends the open burst, if any; what the feedback raises on delivering it
    // (the window closed) is raised here.
    void end();

private:
    const BurstHooks& _hooks;
    const std::size_t _most;
    const std::chrono::milliseconds _longest;
    bool _open = false;
    std::size_t _calls = 0;
    std::chrono::steady_clock::time_point _since;
};

} // namespace Launcher
