// SPDX-License-Identifier: GPL-2.0-only
// Shows the launcher window in the current directory, lets its first patch run
// finish, and saves a picture of the window as the screen shows it.
//   WindowShot <picture.png>

#include "launcher/window/Form1.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString picture = QString::fromLocal8Bit(argv[1]);
    auto* window = new Launcher::Form1;
    window->show();

    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, picture, poll] {
        if (!window->findChild<QPushButton*>(QStringLiteral("distribution"))->isEnabled() || window->workersRunning())
            return;
        poll->stop();
        // Give the window system a moment to put the last frame on screen.
        QTimer::singleShot(500, window, [window, picture] {
            const QPixmap shot = window->screen()->grabWindow(window->winId());
            QCoreApplication::exit(shot.save(picture) ? 0 : 1);
        });
    });
    poll->start(50);
    QTimer::singleShot(120000, window, [] { QCoreApplication::exit(4); });
    return QApplication::exec();
}
