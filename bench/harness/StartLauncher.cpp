// SPDX-License-Identifier: GPL-2.0-only
// The launcher's program entry, with a watcher that reports the first painted
// window: "start" times this against a plain Qt window with as many controls.
// With --until-news it reports the first paint of the news instead.

#include "FirstPaint.h"

#include "launcher/core/IceCommandLine.h"
#include "launcher/window/Form1.h"

#include <QApplication>
#include <QTextBrowser>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Launcher::setIceCommandLine(argc, argv);

    auto* window = new Launcher::Form1;
    // --until-news: until the news is painted as well.
    if (application.arguments().contains(QStringLiteral("--until-news")))
        Bench::exitAfterFirstPaintOf(*window->findChild<QTextBrowser*>(QStringLiteral("richTextBox1"))->viewport());
    else
        Bench::exitAfterFirstPaint(*window);
    window->show();
    return application.exec();
}
