// SPDX-License-Identifier: GPL-2.0-only
// The reference for "start": a minimal Qt program that shows a window of the
// launcher's size with 33 stock controls of the kinds the launcher's window has,
// plain texts, no fonts, no files, no network.

#include "FirstPaint.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

namespace {

template<typename Control>
void add(QWidget* parent, int& y, int count)
{
    for (int i = 0; i < count; ++i, y += 16) {
        auto* control = new Control(parent);
        control->setGeometry(8 + (y / 560) * 260, y % 560, 250, 14);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);

    QWidget window;
    window.resize(792, 566);
    window.setWindowTitle(QStringLiteral("Minimal"));
    int y = 0;
    add<QTextBrowser>(&window, y, 1);
    add<QGroupBox>(&window, y, 3);
    add<QLabel>(&window, y, 15);
    add<QPushButton>(&window, y, 4);
    add<QLineEdit>(&window, y, 6);
    add<QComboBox>(&window, y, 2);
    add<QProgressBar>(&window, y, 1);
    add<QPlainTextEdit>(&window, y, 1);
    for (QLabel* label : window.findChildren<QLabel*>())
        label->setText(QStringLiteral("Label"));

    Bench::exitAfterFirstPaint(window);
    window.show();
    return application.exec();
}
