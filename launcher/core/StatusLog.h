// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

// What an operation below the patch run tells the player: lines added to the
// status log, and the working-on and progress lines. The window is one (its
// bridge); an operation that needs no more of the window takes only this.
class StatusLog {
public:
    StatusLog() = default;
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;
    virtual ~StatusLog() = default;

    virtual void addLine(const QString& text) = 0;
    virtual void setWorkingOn(const QString& text) = 0;
    virtual void setProgress(const QString& text) = 0;
};

} // namespace Launcher
