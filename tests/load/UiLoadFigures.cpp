// SPDX-License-Identifier: GPL-2.0-only
// Prints how the window copes with load: how long the UI thread goes without
// serving its own timer while a worker floods it with progress updates, and
// what one status log line costs in a short log and in a long one. Speed goals
// are read from these figures, never asserted in a test.

#include "load/LoadWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPlainTextEdit>

#include <cstdio>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

constexpr int floodUpdates = 100000;
constexpr int timerIntervalMs = 10;
constexpr int measuredAppends = 1000;

QString logLine(int i)
{
    return QStringLiteral("Patch files download: %1 kB / 104729 kB").arg(i);
}

void appendLines(Form1& window, int count)
{
    for (int i = 0; i < count; ++i)
        window.AddStatusText(logLine(i));
}

// Microseconds per line for `measuredAppends` lines added to the log as it is;
// the best of a few rounds, as other programs on the machine only add to it.
double appendCost(LoadWindow& load, bool fromWorker)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (fromWorker)
            runOnWorker([&] { appendLines(load.window(), measuredAppends); }, timerIntervalMs);
        else
            appendLines(load.window(), measuredAppends);
        const double cost = double(clock.nsecsElapsed()) / 1000.0 / measuredAppends;
        best = round == 0 ? cost : qMin(best, cost);
    }
    return best;
}

void printAppendCosts(const char* caller, bool fromWorker)
{
    LoadWindow load;
    appendLines(load.window(), 1000 - load.statusLog->document()->blockCount());
    const double shortLog = appendCost(load, fromWorker);
    appendLines(load.window(), 100000 - load.statusLog->document()->blockCount());
    const double longLog = appendCost(load, fromWorker);
    std::printf("status log, one line added %s: %.1f us at 1,000 lines, %.1f us at 100,000 lines (x%.2f)\n", caller,
                shortLog, longLog, longLog / shortLog);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tavren.status.info=false"));

    {
        LoadWindow load;
        const Responsiveness ui = runOnWorker([&] { floodProgress(load.window(), floodUpdates); }, timerIntervalMs);
        std::printf("progress flood: %d bridge calls from a worker in %.2f s (%.0f calls/s)\n", floodUpdates,
                    ui.elapsedMs / 1000.0, floodUpdates * 1000.0 / qMax<qint64>(1, ui.elapsedMs));
        std::printf(
            "UI thread timer (every %d ms) during the flood: %d ticks, longest gap %lld ms (goal: under 100 ms)\n",
            timerIntervalMs, ui.ticks, static_cast<long long>(ui.longestGapMs));
    }
    printAppendCosts("on the UI thread", false);
    printAppendCosts("from a worker", true);
    return 0;
}
