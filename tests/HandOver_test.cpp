// SPDX-License-Identifier: GPL-2.0-only
// The hand-over of workers' changes to the UI thread: every change runs there,
// once, in each worker's order, while the workers wait; a failure comes back
// to its worker; closing drops what still waits.

#include "launcher/window/HandOver.h"

#include "support/EventWait.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Launcher;
using namespace Launcher::Testing;

class HandOverTest : public QObject {
    Q_OBJECT

private slots:
    void changesOfSeveralWorkersRunOnceInTheirOrder()
    {
        HandOver handOver(nullptr);
        constexpr int workers = 4;
        constexpr int calls = 3000;
        // Written by the UI thread only, inside the changes.
        std::vector<std::vector<int>> ran(workers);
        int offThread = 0;
        std::vector<int> waitedFor(workers, 0);
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                for (int i = 0; i < calls; ++i) {
                    // Every other worker pauses now and then, so that the UI
                    // thread also goes back to sleep between changes.
                    if (w % 2 && i % 500 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    const bool made = handOver.run([&, w, i] {
                        if (QThread::currentThread() != thread())
                            ++offThread;
                        ran[w].push_back(i);
                    });
                    // The change has run when the call returns.
                    if (made && !ran[w].empty() && ran[w].back() == i)
                        ++waitedFor[w];
                }
                ++finished;
            });
        }
        QVERIFY(waitUntil([&] { return finished == workers; }));
        for (std::thread& t : threads)
            t.join();

        QCOMPARE(offThread, 0);
        for (int w = 0; w < workers; ++w) {
            QCOMPARE(int(ran[w].size()), calls);
            QCOMPARE(waitedFor[w], calls);
            for (int i = 0; i < calls; ++i)
                QCOMPARE(ran[w][i], i);
        }
    }

    void failureOfAChangeIsRaisedInItsWorker()
    {
        HandOver handOver(nullptr);
        QString caught;
        bool nextRan = false;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            try {
                handOver.run([] { throw std::runtime_error("broken change"); });
            } catch (const std::runtime_error& error) {
                caught = QString::fromLatin1(error.what());
            }
            handOver.run([&] { nextRan = true; });
            done = true;
        });
        QVERIFY(waitUntil([&] { return bool(done); }));
        worker.join();
        QCOMPARE(caught, QStringLiteral("broken change"));
        QVERIFY(nextRan);
    }

    void closingDropsTheWaitingChanges()
    {
        HandOver handOver(nullptr);
        std::atomic<bool> waiting{false};
        std::atomic<int> result{-1};
        bool ran = false;
        std::thread worker([&] {
            waiting = true;
            result = handOver.run([&] { ran = true; }) ? 1 : 0;
        });
        // The UI thread handles no events: the change waits until it closes.
        while (!waiting)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QCOMPARE(result.load(), -1);
        handOver.close();
        worker.join();
        QCOMPARE(result.load(), 0);
        // Whatever was queued to serve it finds nothing to do.
        QCoreApplication::processEvents();
        QVERIFY(!ran);

        bool late = false;
        std::thread lateWorker([&] { result = handOver.run([&] { late = true; }) ? 1 : 0; });
        lateWorker.join();
        QCOMPARE(result.load(), 0);
        QVERIFY(!late);
    }
};

QTEST_MAIN(HandOverTest)
#include "HandOver_test.moc"
