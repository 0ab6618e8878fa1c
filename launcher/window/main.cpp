#include "launcher/patch/IceCommandLine.h"
#include "launcher/window/Form1.h"
#include "launcher/window/SignalCloser.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // What Qt did not take is Ice's: every patch run hands it to Ice.
    Launcher::setIceCommandLine(argc, argv);

    auto* window = new Launcher::Form1;
    Launcher::SignalCloser closeOnSignal(window);
    window->show();
    application.exec();

    // A worker that is still running may refer to the window at any moment. It
    // is a background thread: end the process without waiting for it and without
    // destroying anything under it.
    if (window->workersRunning()) {
        std::fflush(nullptr);
#ifdef Q_OS_WIN
        std::_Exit(0);
#else
        _exit(0);
#endif
    }
    delete window;
    return 0;
}
