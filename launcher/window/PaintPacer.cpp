// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace Launcher {

PaintPacer::PaintPacer(QWidget* window) : QObject(window), _window(window)
{
    _nextFrame.setSingleShot(true);
    _nextFrame.setTimerType(Qt::PreciseTimer);
    connect(&_nextFrame, &QTimer::timeout, this, [this] { paintFrame(); });
    window->installEventFilter(this);
}

int PaintPacer::frameMilliseconds() const
{
    const QScreen* screen = _window->screen();
    const qreal rate = screen ? screen->refreshRate() : 0;
    return rate >= 1 ? std::max(1, int(std::floor(1000 / rate))) : 16;
}

// Qt asks a window to repaint its changed parts through an update request, a
// posted one for update() and a sent one for repaint(). A request within a
// frame of the last paint is held back; the held-back changes stay marked in
// the window and are all painted by the request of the next frame.
bool PaintPacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window || event->type() != QEvent::UpdateRequest || _painting)
        return false;
    if (_nextFrame.isActive())
        return true;
    const qint64 frame = frameMilliseconds();
    if (!_sinceLastPaint.isValid() || _sinceLastPaint.elapsed() >= frame) {
        _sinceLastPaint.start();
        return false;
    }
    _nextFrame.start(int(frame - _sinceLastPaint.elapsed()));
    return true;
}

void PaintPacer::paintFrame()
{
    _sinceLastPaint.start();
    _painting = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(_window, &request);
    _painting = false;
}

} // namespace Launcher
