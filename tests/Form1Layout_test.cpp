// SPDX-License-Identifier: GPL-2.0-only
// The window as the player first sees it: every control's place, text, font
// and state, the keyboard order, and a layout that resizing leaves alone.

#include "launcher/window/ClickableLabel.h"
#include "launcher/window/Form1.h"
#include "launcher/window/LinkLabel.h"

#include "support/Sandbox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextBrowser>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// The text a control shows, whatever its kind.
QString shownText(const QWidget* control)
{
    // A qobject_cast also matches subclasses and the first match wins, so the more specific label
    // type is asked before QLabel.
    if (const auto* link = qobject_cast<const LinkLabel*>(control))
        return link->linkText();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* box = qobject_cast<const QLineEdit*>(control))
        return box->text();
    if (const auto* button = qobject_cast<const QPushButton*>(control))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (const auto* list = qobject_cast<const QComboBox*>(control))
        return list->currentText();
    if (const auto* view = qobject_cast<const QTextBrowser*>(control))
        return view->toPlainText();
    if (const auto* log = qobject_cast<const QPlainTextEdit*>(control))
        return log->toPlainText();
    // The bare value, not the bar's own text, which would carry a percent sign by default: an
    // untouched bar gives "0", as its row in controls_data expects.
    if (const auto* bar = qobject_cast<const QProgressBar*>(control))
        return QString::number(bar->value());
    // A control of no kind named above yields a null string, which compares equal to an empty
    // expected text.
    return QString();
}

} // namespace

// All tests share one window, built once and never shown. Qt Test runs the private slots in the
// order declared here, so a test that types, selects or resizes has to put the window back as it
// was before it returns.
class Form1LayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot of this name once, before the first test; everything below relies on
    // the window it builds.
    void initTestCase();
    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row.
    void controls_data();
    void controls();
    void thereAreExactly33Controls();
    void windowProperties();
    void keyboardOrder();
    void passwordIsShownAsStars();
    void listsAndTheirItems();
    void overlapsAreDrawnInAddingOrder();
    void resizingMovesNothing();
    void groupTitlesSitOnTheFrameAboveEveryControl_data();
    void groupTitlesSitOnTheFrameAboveEveryControl();
    void readOnlyBoxesHaveTheWindowColour_data();
    void readOnlyBoxesHaveTheWindowColour();

private:
    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // goes while its sandbox still stands.
    std::unique_ptr<Sandbox> _sandbox;
    std::unique_ptr<Form1> _window;
};

void Form1LayoutTest::initTestCase()
{
    _sandbox = std::make_unique<Sandbox>();
    // The setting is stored before the window is constructed, so that it is already in place for
    // whatever the constructor reads.
    _sandbox->seedSettings({{QStringLiteral("Developer"), QString()}});
    _window = std::make_unique<Form1>();
}

void Form1LayoutTest::controls_data()
{
    // Every row has to stream its values in this column order and with exactly these types, and
    // controls() fetches them by these names.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("points"); // 0: the window's default font
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");

    const QString top = QStringLiteral("Form1");
    const QString account = QStringLiteral("groupBox1");
    const QString server = QStringLiteral("groupBox2");
    const QString licence = QStringLiteral("groupBox3");
    // The defaults describe the usual control: default font, not bold, visible, enabled. The
    // parameter types matter too: a size written as 12 is converted to qreal here, whereas
    // streaming the bare int would not match the type of the "points" column.
    auto row = [](const char* name, const QString& parent, QRect geometry, const QString& text, qreal points = 0,
                  bool bold = false, bool visible = true, bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << parent << geometry << text << points << bold << visible
                            << enabled;
    };

    // Rectangles are x, y, width and height, relative to the parent. A control at (120, 24) in
    // groupBox1, which itself stands at (16, 8), is therefore at (136, 32) in the window.
    row("richTextBox1", top, {408, 40, 368, 440}, QStringLiteral("No news found."));
    row("label1", top, {528, 8, 112, 24}, QStringLiteral("Tavren News"), 14.25);
    row("groupBox1", top, {16, 8, 376, 176}, QStringLiteral("Account"));
    row("groupBox2", top, {16, 192, 376, 288}, QStringLiteral("Server"));
    row("lumbraLogoPictureBox", top, {664, 456, 128, 128}, QString());
    row("label4", top, {536, 504, 136, 32}, QStringLiteral("Tavren was built using Lumbra Technology"), 9.75);
    // The agreement covers rows 488 to 551 of the window and the start button rows 496 to 551 at
    // the same x and width, so the button lies wholly behind it. Only one of the two is meant to
    // be seen, and at first that is the button.
    row("groupBox3", top, {16, 488, 376, 64}, QStringLiteral("License Agreement"), 0, false, false);
    row("startButton", top, {16, 496, 376, 56}, QStringLiteral("Start Tavren"), 18, true, true, false);

    row("comboBox1", account, {120, 24, 200, 26}, QString(), 12);
    row("serverName", account, {120, 88, 200, 28}, QStringLiteral("TavrenTheGame.conf"), 12);
    row("label7", account, {16, 96, 56, 23}, QStringLiteral("Server"), 12);
    row("linkLabel1", account, {104, 128, 184, 23}, QStringLiteral("Account management"), 12);
    row("label3", account, {16, 32, 56, 23}, QStringLiteral("Login"), 12);
    row("label2", account, {16, 64, 88, 23}, QStringLiteral("Password"), 12);
    row("label5", account, {104, 152, 168, 16}, QStringLiteral("(www.tavrengame.com)"));
    row("textBox1", account, {120, 56, 200, 26}, QString(), 12);

    row("gameclientVersion", server, {320, 176, 40, 20}, QStringLiteral("?????"));
    row("assetsVersion", server, {192, 176, 40, 20}, QStringLiteral("?????"));
    row("label11", server, {248, 180, 80, 16}, QStringLiteral("Gameclient   V"));
    row("label10", server, {136, 180, 72, 16}, QStringLiteral("Assets.q  V"));
    row("textBoxProgress", server, {80, 256, 280, 20}, QString());
    row("textBoxWorkingOn", server, {80, 232, 280, 20}, QString());
    row("label9", server, {16, 256, 100, 23}, QStringLiteral("Progress:"));
    row("label8", server, {16, 232, 96, 23}, QStringLiteral("Working on:"));
    row("patchServerComboBox", server, {120, 16, 240, 28}, QStringLiteral("Public Release"), 12);
    row("patchServerLabel", server, {16, 16, 104, 23}, QStringLiteral("PatchServer:"), 12);
    row("updateStatus", server, {16, 176, 112, 23}, QStringLiteral("Updating files:"), 12);
    row("progressBarPatch", server, {16, 200, 344, 24}, QStringLiteral("0"));
    row("serverStatus", server, {16, 112, 344, 56}, QStringLiteral("Connecting to server..."), 6.75);
    row("label6", server, {16, 88, 112, 23}, QStringLiteral("Server Status"), 12);
    row("distribution", server, {16, 48, 344, 32}, QStringLiteral("Verify/Update Gameclient"), 12, false, true, false);

    // Expected visible although groupBox3 is hidden, because controls() asks for visibility
    // relative to the direct parent only.
    row("iAgree", licence, {224, 24, 136, 23}, QStringLiteral("I Agree"));
    row("iDoNotAgree", licence, {16, 24, 128, 23}, QStringLiteral("I Do Not Agree"));
}

void Form1LayoutTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);

    // The search goes through all levels, so a control placed in the wrong group is still found
    // here and fails at the parent check below instead.
    auto* control = _window->findChild<QWidget*>(name);
    // QVERIFY leaves the test on failure, which keeps the lines below from using a null pointer.
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(shownText(control), text);
    QCOMPARE(control->font().family(), QStringLiteral("Microsoft Sans Serif"));
    // A row with 0 points means 8.25, the default size; label1 with 14.25 is compared as given.
    QCOMPARE(control->font().pointSizeF(), points > 0 ? points : 8.25);
    QCOMPARE(control->font().bold(), bold);
    // isVisible() would be false for every control, since the window is never shown. isVisibleTo()
    // tells whether the control would appear if its parent did.
    QCOMPARE(control->isVisibleTo(control->parentWidget()), visible);
    QCOMPARE(control->isEnabled(), enabled);
}

void Form1LayoutTest::thereAreExactly33Controls()
{
    int named = 0;
    // Qt's composite widgets create helper children, such as a scroll area's viewport, which are
    // unnamed or have names starting with "qt_". They are skipped so that only the window's own
    // controls count.
    for (QWidget* child : _window->findChildren<QWidget*>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            ++named;
    // The same number as the rows of controls_data: 8 directly in the window, 8 in groupBox1, 15
    // in groupBox2 and 2 in groupBox3. A new control needs a row there and a new count here and in
    // resizingMovesNothing().
    QCOMPARE(named, 33);
}

void Form1LayoutTest::windowProperties()
{
    QCOMPARE(_window->objectName(), QStringLiteral("Form1"));
    QCOMPARE(_window->windowTitle(), QStringLiteral("Tavren Launcher - Release 10433"));
    QCOMPARE(_window->size(), QSize(792, 566));
    const QList<QSize> iconSizes = _window->windowIcon().availableSizes();
    // Exactly one size is accepted, so an icon with further sizes fails as well.
    QCOMPARE(iconSizes, QList<QSize>{QSize(32, 32)});

    // A resource that cannot be loaded gives a null image, whose size is not 128 by 128, so this
    // also proves that the picture is built in under this name.
    const QImage logo(QStringLiteral(":/lumbraLogoPictureBox.Image"));
    QCOMPARE(logo.size(), QSize(128, 128));
    QVERIFY(logo.hasAlphaChannel());
    const QImage icon(QStringLiteral(":/$this.Icon"));
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.hasAlphaChannel()); // the transparency mask
    auto* picture = _window->findChild<ClickableLabel*>(QStringLiteral("lumbraLogoPictureBox"));
    QVERIFY(picture->hasScaledContents());
    QCOMPARE(picture->pixmap().size(), QSize(128, 128));
}

void Form1LayoutTest::keyboardOrder()
{
    const QStringList expected{QStringLiteral("richTextBox1"),     QStringLiteral("startButton"),
                               QStringLiteral("comboBox1"),        QStringLiteral("textBox1"),
                               QStringLiteral("serverName"),       QStringLiteral("linkLabel1"),
                               QStringLiteral("distribution"),     QStringLiteral("patchServerComboBox"),
                               QStringLiteral("textBoxWorkingOn"), QStringLiteral("textBoxProgress"),
                               QStringLiteral("assetsVersion"),    QStringLiteral("gameclientVersion"),
                               QStringLiteral("iDoNotAgree"),      QStringLiteral("iAgree")};
    // Follow the focus chain once round from the news view; only the window's
    // own controls that take the keyboard focus by tabbing count.
    QStringList order;
    QWidget* start = _window->findChild<QWidget*>(expected.first());
    QWidget* widget = start;
    // The focus chain is a ring, so the walk ends when it is back at the start. Testing at the end
    // of the loop lets the start widget itself be recorded.
    do {
        // Only the focus policy is looked at, so the disabled startButton and distribution and the
        // buttons of the hidden agreement still take their places, though real tabbing would pass
        // over them. isAncestorOf() also rejects widgets in a separate window, such as a popup.
        if (widget->parentWidget() && !widget->objectName().isEmpty() && (widget->focusPolicy() & Qt::TabFocus)
            && _window->isAncestorOf(widget) && !order.contains(widget->objectName()))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    QCOMPARE(order, expected);
}

void Form1LayoutTest::passwordIsShownAsStars()
{
    auto* password = _window->findChild<QLineEdit*>(QStringLiteral("textBox1"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The mask character comes from the style, so another style could show dots even with the same
    // echo mode.
    QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), int('*'));
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    QCOMPARE(password->text(), QStringLiteral("s3cret"));
    // One star per character typed: "s3cret" has six.
    QCOMPARE(password->displayText(), QStringLiteral("******"));
    // The window is shared, so the typed text must not stay behind for later tests.
    password->clear();
}

void Form1LayoutTest::listsAndTheirItems()
{
    auto* servers = _window->findChild<QComboBox*>(QStringLiteral("serverName"));
    QVERIFY(servers->isEditable());
    QStringList items;
    for (int i = 0; i < servers->count(); ++i)
        items << servers->itemText(i);
    QStringList expected{QStringLiteral("TavrenTheGame.conf"),  QStringLiteral("indirectgs1.conf"),
                         QStringLiteral("indirectgs2.conf"),    QStringLiteral("indirectdb.conf"),
                         QStringLiteral("indirectRemote.conf"), QStringLiteral("indirect13.conf"),
                         QStringLiteral("indirect17.conf"),     QStringLiteral("indirect18.conf")};
    // Both ends are included, which gives 20 names; with the 8 written out above, the list has 28.
    for (int number = 20; number <= 39; ++number)
        expected << QStringLiteral("indirect%1.conf").arg(number);
    QCOMPARE(items, expected);
    QCOMPARE(items.size(), 28);

    auto* channels = _window->findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    QVERIFY(!channels->isEditable());
    // Item 0 is not read here: its text, "Public Release", is checked by the row for
    // patchServerComboBox, as the selected entry.
    QCOMPARE(channels->count(), 3);
    QCOMPARE(channels->itemText(1), QStringLiteral("Internal Stable"));
    QCOMPARE(channels->itemText(2), QStringLiteral("Internal Testing"));
    // Typing into the choice-only list selects nothing new and adds nothing.
    QTest::keyClicks(channels, QStringLiteral("My own channel"));
    QCOMPARE(channels->count(), 3);
    // findText() returns -1 for a text that is not in the list.
    QVERIFY(channels->findText(QStringLiteral("My own channel")) < 0);
    channels->setCurrentIndex(0);
}

void Form1LayoutTest::overlapsAreDrawnInAddingOrder()
{
    // Only siblings are compared, because a stacking order exists only among children of the same
    // parent.
    const QList<QWidget*> stacked = _window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Children are painted in list order, so the last one painted is on top.
    auto paintedAt = [&](const char* name) {
        return stacked.indexOf(_window->findChild<QWidget*>(QLatin1String(name)));
    };
    // These pairs really overlap. The news view ends at row 480 and the logo starts at 456, so
    // they share 24 rows; label4 ends at column 672 and the logo starts at 664, so they share 8
    // columns.
    QVERIFY(paintedAt("richTextBox1") > paintedAt("lumbraLogoPictureBox"));
    QVERIFY(paintedAt("lumbraLogoPictureBox") > paintedAt("label4"));
    QVERIFY(paintedAt("groupBox3") > paintedAt("startButton"));
}

void Form1LayoutTest::resizingMovesNothing()
{
    QMap<QString, QRect> before;
    for (QWidget* child : _window->findChildren<QWidget*>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            before.insert(child->objectName(), child->geometry());
    // The map merges equal names, so a full 33 entries also show that every control's name is
    // unique.
    QCOMPARE(before.size(), 33);
    _window->resize(1200, 900);
    // Lets layout work that was posted to the event queue run before any position is compared.
    QCoreApplication::processEvents();
    _window->resize(400, 300);
    QCoreApplication::processEvents();
    for (QWidget* child : _window->findChildren<QWidget*>())
        if (before.contains(child->objectName()))
            QCOMPARE(child->geometry(), before.value(child->objectName()));
    // Back to the size that windowProperties() expects, for the tests that follow.
    _window->resize(792, 566);
}

void Form1LayoutTest::groupTitlesSitOnTheFrameAboveEveryControl_data()
{
    QTest::addColumn<QString>("group");
    QTest::newRow("Account") << QStringLiteral("groupBox1");
    QTest::newRow("Server") << QStringLiteral("groupBox2");
    QTest::newRow("License Agreement") << QStringLiteral("groupBox3");
}

// The controls of a group start 16 pixels below its top: the frame's top line
// must run above them, through the title, as the layout was made for.
void Form1LayoutTest::groupTitlesSitOnTheFrameAboveEveryControl()
{
    QFETCH(QString, group);
    auto* box = _window->findChild<QGroupBox*>(group);
    QVERIFY(box);
    // Starts at the group's full height so that any child can lower it. The result is the smallest
    // y within the group: 16 in groupBox2, from patchServerComboBox, and 24 in the other two.
    int firstControl = box->height();
    for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        firstControl = qMin(firstControl, child->y());
    QCOMPARE(firstControl, group == QLatin1String("groupBox2") ? 16 : 24);

    // The top line, drawn where no title and no control is: the first row whose
    // colour differs from the group's top row.
    const QImage drawn = box->grab().toImage();
    // All three groups are 376 pixels wide, so this is column 188.
    const int column = box->width() / 2;
    // Stays -1 if the whole column has one colour, and the check below then fails. In groupBox2
    // the combo box crosses this column from row 16 on, so with no frame line above it the search
    // would stop there, too low to pass.
    int frameRow = -1;
    for (int row = 1; row < drawn.height() && frameRow < 0; ++row)
        if (drawn.pixel(column, row) != drawn.pixel(column, 0))
            frameRow = row;
    QVERIFY2(frameRow >= 0 && frameRow < firstControl, qPrintable(QString::number(frameRow)));

    // QGroupBox fills such an option itself only in a protected method, so the test builds one:
    // initFrom() copies just the general widget state, and the title and the parts to lay out have
    // to be added by hand.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // Strict on both sides: the line has to run through the title's rows, not along its first or
    // last one.
    QVERIFY2(
        title.top() < frameRow && frameRow < title.bottom(),
        qPrintable(
            QStringLiteral("title rows %1 to %2, frame row %3").arg(title.top()).arg(title.bottom()).arg(frameRow)));
}

void Form1LayoutTest::readOnlyBoxesHaveTheWindowColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");
    for (const char* name :
         {"serverStatus", "textBoxWorkingOn", "textBoxProgress", "assetsVersion", "gameclientVersion"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // The counterpart: boxes the player types into have to keep the base colour, so painting every
    // box in the window's colour would fail here.
    QTest::newRow("comboBox1 (the login)") << QStringLiteral("comboBox1") << false;
    QTest::newRow("textBox1 (the password)") << QStringLiteral("textBox1") << false;
}

// As Windows draws them: filled with the window's colour, not the white of a
// box the player types into. Looked at where no text is: the bottom right.
void Form1LayoutTest::readOnlyBoxesHaveTheWindowColour()
{
    QFETCH(QString, name);
    QFETCH(bool, readOnly);
    auto* box = _window->findChild<QWidget*>(name);
    QVERIFY(box);
    const QImage drawn = box->grab().toImage();
    // Measured from the bottom right corner, so that one rule fits every size: in assetsVersion,
    // 40 by 20, it is the point (16, 14), and in serverStatus, 344 by 56, it is (320, 50).
    const QColor inside = drawn.pixelColor(box->width() - 24, box->height() - 6);
    const QColor window = _window->palette().color(QPalette::Window);
    const QColor base = _window->palette().color(QPalette::Base);
    // With equal colours the comparison below could not tell the two kinds of box apart, so such a
    // palette fails the test.
    QVERIFY(window != base);
    QCOMPARE(inside, readOnly ? window : base);
}

// Supplies main() with a QApplication, which widgets need. The class with Q_OBJECT is defined in
// this source and not in a header, so its generated meta-object code has to be included after it;
// without that the program would not link.
QTEST_MAIN(Form1LayoutTest)
#include "Form1Layout_test.moc"
