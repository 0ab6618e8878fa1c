// SPDX-License-Identifier: GPL-2.0-only
// One update run of the installation in the current directory with no window,
// for the Linux side of the Windows tests (scripts/windows/update-run.sh),
// which serves the release from a Linux icepatch2server: each status line goes
// to standard error as it is shown, and the licence counts as accepted.

#include "launcher/core/WindowBridge.h"
#include "launcher/patch/PatchRun.h"

#include <IceUtil/Config.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

class StatusLines : public Launcher::WindowBridge {
public:
    void AddStatusText(const QString& text) override
    {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        std::fflush(stderr);
    }
    void SetProgressBar(int) override {}
    void SetWorkingOnText(const QString&) override {}
    void SetProgressText(const QString&) override {}
    void SetAssetsVersionText(const QString&) override {}
    void SetGameclientVersionText(const QString&) override {}
    void ReloadNews(const QString&) override {}
    void EnableStartButton() override {}
    void DisplayEULA() override {}
    void ClearStatusText() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    StatusLines window;
    window.licenseAccepted = true;
    Launcher::patchThread(window, {"WindowsPatchRun"}, ICE_INT_VERSION);
    return 0;
}
