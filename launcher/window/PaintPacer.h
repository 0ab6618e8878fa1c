// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace Launcher {

// Lets a window repaint at the display's pace rather than once per change.
// Every change still reaches its control at once; what waits is the painting of
// the changes that follow a paint within the same frame, which is done in one
// pass at the start of the next frame. So the window never shows a state older
// than one frame, and a worker that changes it thousands of times a second does
// not have the UI thread repaint thousands of times a second.
class PaintPacer final : public QObject {
    Q_OBJECT

public:
    explicit PaintPacer(QWidget* window);

    // The length of one frame of the screen the window is on.
    int frameMilliseconds() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintFrame();

    QWidget* _window;
    QTimer _nextFrame;
    QElapsedTimer _sinceLastPaint;
    bool _painting = false;
};

} // namespace Launcher
