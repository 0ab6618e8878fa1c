// SPDX-License-Identifier: GPL-2.0-only
// "bridge": the cost of one hand-over from a worker to the shown window when the
// value changes on every call (the progress feedback's three operations in
// turn), against a blocking hand-over of an empty function with Qt's
// BlockingQueuedConnection; and, for comparison, an empty function through
// the launcher's own hand-over.
//
//   bench_bridge <hand-overs of each kind>
//
// Prints "<kind>_median_us", "<kind>_mean_us" for kind bridge, empty and own.

#include "WindowReady.h"

#include "launcher/window/Form1.h"
#include "launcher/window/HandOver.h"

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Samples {
    std::vector<double> micros;

    template<typename Call>
    void time(Call&& call)
    {
        const auto start = Clock::now();
        call();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }

    void print(const char* kind)
    {
        std::sort(micros.begin(), micros.end());
        const double median = micros[micros.size() / 2];
        const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / double(micros.size());
        std::printf("%s_median_us %.2f\n%s_mean_us %.2f\n", kind, median, kind, mean);
    }
};

void measure(Launcher::Form1& window, Launcher::HandOver& own, int calls)
{
    Samples bridge;
    Samples empty;
    Samples ownEmpty;
    // Blocks of both kinds take turns, so that a busy moment of the machine
    // falls on both alike.
    constexpr int block = 300;
    int counter = 0;
    for (int done = 0; done < calls; done += 3 * block) {
        for (int i = 0; i < block; ++i, ++counter) {
            const QString name = QStringLiteral("file%1.dat").arg(counter);
            bridge.time([&] { window.SetProgressBar(10 + counter % 41); });
            bridge.time(
                [&] { window.SetWorkingOnText(QStringLiteral("%1.bz2 %2 / 8 kB").arg(name).arg(counter % 8)); });
            bridge.time(
                [&] { window.SetProgressText(QStringLiteral("Patch files download: %1 kB / 90000 kB").arg(counter)); });
        }
        for (int i = 0; i < 3 * block; ++i)
            empty.time([&] {
                QMetaObject::invokeMethod(
                    &window, [] {}, Qt::BlockingQueuedConnection);
            });
        for (int i = 0; i < 3 * block; ++i)
            ownEmpty.time([&] { own.run([] {}); });
    }
    bridge.print("bridge");
    empty.print("empty");
    ownEmpty.print("own");
    std::fflush(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;

    Launcher::Form1 window;
    Launcher::HandOver own(&window);
    std::thread worker;
    Bench::showAndSettle(window, [&] {
        worker = std::thread([&] {
            measure(window, own, calls);
            QMetaObject::invokeMethod(&application, &QApplication::quit, Qt::QueuedConnection);
        });
    });
    const int status = application.exec();
    worker.join();
    return status;
}
