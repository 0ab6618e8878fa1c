// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace Launcher {

// A worker that never keeps the program alive: it runs detached, and the program
// may end while it is still running. Nobody joins it; whoever needs to know asks
// whether it is still alive.
class BackgroundThread {
public:
    explicit BackgroundThread(std::function<void()> body);

    // Starts the body on a new detached thread and returns at once. Throws
    // std::system_error when the system cannot create a thread.
    void start();
    bool isAlive() const;

    // For tests and tools that own no window: waits until the body has returned.
    bool waitForFinished(std::chrono::milliseconds limit) const;

private:
    struct State;
    std::function<void()> _body;
    std::shared_ptr<State> _state;
};

} // namespace Launcher
