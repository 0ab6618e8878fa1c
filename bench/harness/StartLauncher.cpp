// The launcher's program entry, with a watcher that reports the first painted
// window: "start" times this against a plain Qt window with as many controls.

#include "FirstPaint.h"

#include "launcher/patch/IceCommandLine.h"
#include "launcher/window/Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Launcher::setIceCommandLine(argc, argv);

    auto* window = new Launcher::Form1;
    Bench::exitAfterFirstPaint(*window);
    window->show();
    return application.exec();
}
