// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QEvent>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Launcher {

// Runs a worker's change on the thread of this object (the UI thread) and
// blocks the worker until it has run: a blocking queued invocation, as Qt's
// BlockingQueuedConnection is one, made for a stream of small changes.
//
// A patch run hands over several changes per file, tens of thousands a
// minute. With Qt's own blocking invocation every one of them puts both
// threads to sleep and wakes them again, and the waking, not the change,
// costs most of the time. Here both sides wait a little before sleeping: the
// worker for its change to be made, and the UI thread, once it serves, for the
// next change. In a stream of changes neither thread sleeps; a lone change
// costs what Qt's invocation costs. The UI thread serves for a few
// milliseconds at a time at most, so painting, timers and the player's input
// keep their turn.
class HandOver final : public QObject {
public:
    explicit HandOver(QObject* parent);
    ~HandOver() override;

    // From a worker: has `change` run on this object's thread and waits for it.
    // A failure of the change is raised again here. Returns false, without
    // running the change, once close() has been called.
    bool run(const std::function<void()>& change);

    // On this object's thread: changes still waiting are dropped and their
    // workers return false, as do all later calls.
    void close();

protected:
    bool event(QEvent* event) override;

private:
    struct Request;

    static const QEvent::Type serveEvent;

    void postServe();
    void serve();
    Request* take();
    bool nextArrivesSoon();

    std::mutex _mutex;
    std::condition_variable _done;
    std::deque<Request*> _waiting;
    bool _serving = false;
    bool _servePosted = false;
    bool _closed = false;
    // UI thread only.
    int _turnsWithoutWaitingAwake = 0;
    // How many changes wait; read without the lock while spinning.
    std::atomic<int> _waitingCount{0};
};

} // namespace Launcher
