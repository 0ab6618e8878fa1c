// SPDX-License-Identifier: GPL-2.0-only
#include "FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace Bench {

namespace {

// Installed on the application object, so it sees the events of the main thread's objects and has
// to pick out its own. With `_windowItself` only a paint of the given widget counts; otherwise a
// paint of any widget inside that window does.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(QWidget& window, bool windowItself) : _window(window), _windowItself(windowItself) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window and its controls are painted in one pass; the report waits
        // until that pass, and the flush that ends it, have returned.
        if (!_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && (_windowItself ? watched == &_window : static_cast<QWidget*>(watched)->window() == &_window)) {
            // The other controls' paint events follow in the same pass; without the flag each
            // would queue a report of its own.
            _seen = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %ld\n", peakResidentKilobytes());
                std::fflush(nullptr);
                // Skips destructors and exit handlers, and stdio's own flush with them, hence the
                // fflush before it.
                _exit(0);
            });
        }
        // The event must still reach its receiver, or nothing would be painted.
        return false;
    }

private:
    QWidget& _window;
    bool _windowItself;
    bool _seen = false;
};

} // namespace

void exitAfterFirstPaint(QWidget& window)
{
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatcher(window, false));
}

void exitAfterFirstPaintOf(QWidget& widget)
{
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatcher(widget, true));
}

long peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   51234 kB" loses its six-character key and gives 51234.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace Bench
