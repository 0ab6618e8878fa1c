// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/LinkLabel.h"

namespace Launcher {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    // The address that linkActivated passes is dropped, as setLinkText() gives every text the same
    // one.
    connect(this, &QLabel::linkActivated, this, [this] { emit linkClicked(); });
}

void LinkLabel::setLinkText(const QString& text)
{
    _linkText = text;
    // Escaped, so that a < or & in the text shows as itself.
    setText(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()));
}

} // namespace Launcher
