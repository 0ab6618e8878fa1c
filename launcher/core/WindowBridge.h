// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/StatusLog.h"

#include <QString>

#include <atomic>
#include <mutex>

namespace Launcher {

// A text written on the UI thread and read by a worker. The patch channel is
// committed by the player while a patch run may be reading it, so the value is
// copied under a lock instead of being shared as a plain field.
class SharedText {
public:
    explicit SharedText(QString value) : _value(std::move(value)) {}

    QString load() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _value;
    }

    void store(const QString& value)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _value = value;
    }

private:
    mutable std::mutex _mutex;
    QString _value;
};

// The launcher window as the core sees it: the ten bridge operations and the
// window's flags. Every operation may be called from any thread; called from a
// worker it returns only when the window shows the change, and a failure of the
// change is raised again in the calling worker.
class WindowBridge : public StatusLog {
public:
    WindowBridge() = default;
    ~WindowBridge() override;

    // The status log's part of the window.
    void addLine(const QString& text) final { AddStatusText(text); }
    void setWorkingOn(const QString& text) final { SetWorkingOnText(text); }
    void setProgress(const QString& text) final { SetProgressText(text); }

    virtual void AddStatusText(const QString& text) = 0;
    virtual void SetProgressBar(int value) = 0;
    virtual void SetWorkingOnText(const QString& text) = 0;
    virtual void SetProgressText(const QString& text) = 0;
    virtual void SetAssetsVersionText(const QString& text) = 0;
    virtual void SetGameclientVersionText(const QString& text) = 0;
    virtual void ReloadNews(const QString& fileName) = 0;
    virtual void EnableStartButton() = 0;
    virtual void DisplayEULA() = 0;
    virtual void ClearStatusText() = 0;

    // A burst of changes from one worker with nothing for the player to wait
    // for in between, such as the progress of many small files: from
    // holdChanges() on, the operations this thread calls return at once, and
    // releaseChanges() hands them all to the window together, in order, and
    // returns once the window shows them, raising what the first failing one
    // raised. A window may also hand them over before, when many are held.
    // Calls nest; without an override the operations stay as they are.
    virtual void holdChanges() {}
    virtual void releaseChanges() {}

    // Written by the patch run's feedback on the patch worker, read by the run.
    std::atomic<bool> licenseAccepted{false};
    std::atomic<bool> new_launcher{false};
    // Set by "Verify/Update Gameclient" on the UI thread; never reset.
    std::atomic<bool> force_thorough{false};
    // The patch channel; "Testing" names none and selects the public configuration.
    SharedText distributionRelease{QStringLiteral("Testing")};
};

// Raised by a bridge operation in a worker once the window has been closed: the
// run stops where it stands and reports nothing more.
struct WindowClosed {};

} // namespace Launcher
