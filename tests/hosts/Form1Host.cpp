// SPDX-License-Identifier: GPL-2.0-only
// Shows the launcher window in the current directory and, once its first patch
// run has started, presses one of its buttons by name (the first argument).
// Ends with 3 when the program outlives the press.

#include "launcher/window/Form1.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString button = QString::fromLocal8Bit(argv[1]);
    auto* window = new Launcher::Form1;
    window->show();
    QTimer::singleShot(50, window, [window, button] {
        if (auto* control = window->findChild<QPushButton*>(button))
            control->click();
        QCoreApplication::exit(3);
    });
    return QApplication::exec();
}
