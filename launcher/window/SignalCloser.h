// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QObject>

class QWidget;

namespace Launcher {

// Closes the window when the process receives SIGINT or SIGTERM, exactly as the
// window's close button does. The signal handler only writes a byte to a pipe;
// the window is closed on the UI thread when the byte arrives.
class SignalCloser : public QObject {
    Q_OBJECT

public:
    explicit SignalCloser(QWidget* window);
    ~SignalCloser() override;
};

} // namespace Launcher
