// SPDX-License-Identifier: GPL-2.0-only
// One update run of the launcher without its window, for the load test: the
// patch run the window starts, with every bridge call but the status lines
// dropped.
//
//   bench_patch_run <installation> [Ice options...]
//
// The installation directory is made when it is missing. The Ice options are
// the launcher's command line (for instance --IcePatch2.Endpoints=... or
// --Ice.Default.Locator=... --IcePatch2.ReplicaGroup=...); the per-user
// settings live in a temporary directory of their own, so that runs at once do
// not share them. The status lines go to the error output; the exit code is 0
// when the run ended with the success line, 1 otherwise.

#include "launcher/core/WindowBridge.h"
#include "launcher/patch/PatchRun.h"

#include <IceUtil/Config.h>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

class StatusLinesOnly final : public Launcher::WindowBridge {
public:
    void AddStatusText(const QString& text) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        _last = text;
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

    QString lastLine() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _last;
    }

private:
    mutable std::mutex _mutex;
    QString _last;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_patch_run <installation> [Ice options...]\n");
        return 2;
    }
    QTemporaryDir settingsHome;
    if (!settingsHome.isValid() || !qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit())) {
        std::fprintf(stderr, "cannot make a settings directory\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QString installation = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(installation) || !QDir::setCurrent(installation)) {
        std::fprintf(stderr, "cannot enter %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> iceArgs{"Launcher"};
    for (int i = 2; i < argc; ++i)
        iceArgs.emplace_back(argv[i]);

    StatusLinesOnly window;
    window.licenseAccepted = true;
    Launcher::patchThread(window, iceArgs, ICE_INT_VERSION);
    return window.lastLine() == QLatin1String("Update finished sucessfully.") ? 0 : 1;
}
