// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QLabel>
#include <QString>

namespace Launcher {

// A label whose whole text is a link, reachable with the keyboard.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent = nullptr);

    void setLinkText(const QString& text);
    const QString& linkText() const { return _linkText; }

signals:
    void linkClicked();

private:
    QString _linkText;
};

} // namespace Launcher
