// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QLabel>

namespace Launcher {

// A label or picture that acts on a click of the left mouse button.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace Launcher
