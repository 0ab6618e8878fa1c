// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/IceCommandLine.h"
#include "launcher/process/ProcessEnd.h"
#include "launcher/window/Form1.h"
#include "launcher/window/SignalCloser.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

// Which launcher ran, and in which installation: the first thing to know about
// a run followed from a terminal.
Q_LOGGING_CATEGORY(lcLauncher, "tavren.launcher", QtInfoMsg)

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The window's class (WM_CLASS, Wayland's app id) names the desktop entry, so docks match the two.
    QApplication::setApplicationName(QStringLiteral("tavren-launcher"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavren-launcher"));
    qCInfo(lcLauncher, "%s started in %s", qUtf8Printable(Launcher::Form1::titleBar),
           qUtf8Printable(QDir::currentPath()));
    // What Qt did not take is Ice's: every patch run hands it to Ice.
    Launcher::setIceCommandLine(argc, argv);

    auto* window = new Launcher::Form1;
    Launcher::SignalCloser closeOnSignal(window);
    window->show();
    application.exec();

    // A worker that is still running may refer to the window at any moment. It
    // is a background thread: end the process without waiting for it and without
    // destroying anything under it.
    if (window->workersRunning())
        Launcher::endProcessNow(0);
    delete window;
    return 0;
}
