// SPDX-License-Identifier: GPL-2.0-only
// A player's launcher without its window, for the tests that follow the
// publisher's and the operator's instructions: one update run of the launcher
// in the installation given, configured by its patch.conf, as a player starts
// it there. With TAVREN_PLAYER_PUBLISHER_KEY naming a public key file, it is
// the launcher built with that key (see PublisherKeyFromFile.cpp); without it,
// the launcher built without one.
//
//   tavren_player_launcher <installation>
//
// The status lines go to the standard output; the exit code is 0 when the run
// ended with the success line, 1 otherwise, 2 when it could not start. The
// player's settings live where XDG_CONFIG_HOME says, so that a second run
// knows the release the first one installed.

#include "launcher/core/WindowBridge.h"
#include "launcher/patch/PatchRun.h"

#include <IceUtil/Config.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <mutex>

namespace {

class StatusLines final : public Launcher::WindowBridge {
public:
    void AddStatusText(const QString& text) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavren_player_launcher <installation>\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot enter %s\n", argv[1]);
        return 2;
    }
    StatusLines window;
    window.licenseAccepted = true;
    window.distributionRelease.store(QStringLiteral("Public Release"));
    Launcher::patchThread(window, {"Launcher"}, ICE_INT_VERSION);
    return window.lastLine() == QLatin1String("Update finished sucessfully.") ? 0 : 1;
}
