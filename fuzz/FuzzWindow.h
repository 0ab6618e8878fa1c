// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/WindowBridge.h"

#include <QString>
#include <QStringList>

namespace Launcher::Fuzzing {

// A window for one fuzz input: keeps the status lines and the two version boxes,
// ignores everything else. Inputs run on one thread, so nothing is locked.
class FuzzWindow final : public WindowBridge {
public:
    void AddStatusText(const QString& text) override { statusLines << text; }
    void SetProgressBar(int) override {}
    void SetWorkingOnText(const QString&) override {}
    void SetProgressText(const QString&) override {}
    void SetAssetsVersionText(const QString& text) override { assetsVersion = text; }
    void SetGameclientVersionText(const QString& text) override { gameclientVersion = text; }
    void ReloadNews(const QString&) override {}
    void EnableStartButton() override {}
    void DisplayEULA() override {}
    void ClearStatusText() override {}

    QStringList statusLines;
    QString assetsVersion;
    QString gameclientVersion;
};

// Ends the input as a finding: libFuzzer keeps it as a crash artifact.
[[noreturn]] void finding(const char* what);

// A fresh directory of our own, made the current directory for the whole run;
// the readers under test work on fixed paths relative to it.
void enterScratchDirectory();

// Replaces the file's content with the input.
void writeInput(const char* path, const uint8_t* data, size_t size);

} // namespace Launcher::Fuzzing
