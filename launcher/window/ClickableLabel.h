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
