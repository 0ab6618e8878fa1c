// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/WindowBridge.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

namespace Launcher::Testing {

// A window that records every bridge call in order, from any thread.
class RecordingWindow final : public WindowBridge {
public:
    struct Call {
        QString operation; // "AddStatusText", "SetProgressBar", ...
        QString value; // the text, or the number as text; empty for none
    };

    void AddStatusText(const QString& text) override { record("AddStatusText", text); }
    void SetProgressBar(int value) override { record("SetProgressBar", QString::number(value)); }
    void SetWorkingOnText(const QString& text) override { record("SetWorkingOnText", text); }
    void SetProgressText(const QString& text) override { record("SetProgressText", text); }
    void SetAssetsVersionText(const QString& text) override { record("SetAssetsVersionText", text); }
    void SetGameclientVersionText(const QString& text) override { record("SetGameclientVersionText", text); }
    void ReloadNews(const QString& fileName) override { record("ReloadNews", fileName); }
    void EnableStartButton() override { record("EnableStartButton", QString()); }
    void DisplayEULA() override { record("DisplayEULA", QString()); }
    void ClearStatusText() override { record("ClearStatusText", QString()); }

    std::vector<Call> calls() const;
    // The status lines in order.
    QStringList statusLines() const;
    // The values of one operation, in order.
    QStringList values(const QString& operation) const;
    // The last value of an operation, or a null string when it was never called.
    QString last(const QString& operation) const;
    int count(const QString& operation) const;
    void clear();

    // Called after each call is recorded, on the caller's thread.
    std::function<void(const Call&)> onCall;

private:
    void record(const char* operation, const QString& value);
    mutable std::mutex _mutex;
    std::vector<Call> _calls;
};

// Whether a run went on to another server of its chain (the lines that say
// a server did not respond and which one is tried next).
bool anyFallbackLine(const QStringList& lines);

} // namespace Launcher::Testing
