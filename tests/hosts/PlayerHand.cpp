// SPDX-License-Identifier: GPL-2.0-only
// The player's hand for the real launcher program. Qt's own hook for test
// automation loads it: a QApplication started with "-testability", or with
// QT_LOAD_TESTABILITY=1 in its environment, loads the library "qttestability"
// from the library search path and calls its qt_testability_init. This one
// presses the start button once, as soon as the button can be pressed.

#include <QApplication>
#include <QPushButton>
#include <QTimer>

extern "C" Q_DECL_EXPORT void qt_testability_init()
{
    auto* look = new QTimer(qApp);
    QObject::connect(look, &QTimer::timeout, qApp, [look] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* start = window->findChild<QPushButton*>(QStringLiteral("startButton"));
            if (start && start->isVisible() && start->isEnabled()) {
                look->stop();
                start->click();
                return;
            }
        }
    });
    look->start(20);
}
