// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/ClickableLabel.h"

#include <QMouseEvent>

namespace Launcher {

// Emits clicked() when the left button is released inside the label, so letting go outside it
// cancels the click.
void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace Launcher
