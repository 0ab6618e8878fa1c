// SPDX-License-Identifier: GPL-2.0-only
// The window's layout: every control at a fixed pixel position, as the designer
// placed it. Nothing is anchored or laid out, so resizing moves nothing.

#include "launcher/window/Form1.h"

#include "launcher/window/ClickableLabel.h"
#include "launcher/window/LinkLabel.h"
#include "launcher/window/WebAddresses.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextBrowser>

namespace Launcher {

namespace {

QFont sansSerif(qreal points, bool bold = false)
{
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

const QFont& twelvePoint()
{
    static const QFont font = sansSerif(12);
    return font;
}

template<typename Control>
Control* place(Control* control, const char* name, int x, int y, int width, int height)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(x, y, width, height);
    return control;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height)
{
    auto* control = place(new QLabel(text, parent), name, x, y, width, height);
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    control->setWordWrap(true);
    return control;
}

// A read-only box is filled with the window's colour, not the white of boxes
// the player types into, as Windows draws it.
void showAsReadOnly(QWidget* box)
{
    QPalette palette = box->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Base, palette.brush(group, QPalette::Window));
    box->setPalette(palette);
}

QLineEdit* readOnlyBox(QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height)
{
    auto* control = place(new QLineEdit(text, parent), name, x, y, width, height);
    control->setReadOnly(true);
    showAsReadOnly(control);
    return control;
}

// The layout places the first control of a group box 16 pixels below its top,
// where Windows draws the frame's top line through the middle of the title.
// Styles that put the title above the frame (Fusion, the default on Linux)
// would draw that line through the first row; Qt's own Windows style draws
// group boxes the Windows way on every platform. On Windows the native style
// already does.
void drawTitleOnTheFrame(std::initializer_list<QGroupBox*> groups, QWidget* owner)
{
#ifdef Q_OS_WIN
    Q_UNUSED(groups);
    Q_UNUSED(owner);
#else
    QStyle* style = QStyleFactory::create(QStringLiteral("Windows"));
    if (style == nullptr)
        return;
    style->setParent(owner);
    for (QGroupBox* group : groups)
        group->setStyle(style);
#endif
}

// The password box shows "*" for every character, whatever the platform's style.
class AsteriskPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStringList gameServerItems()
{
    QStringList items{QStringLiteral("TavrenTheGame.conf"),  QStringLiteral("indirectgs1.conf"),
                      QStringLiteral("indirectgs2.conf"),    QStringLiteral("indirectdb.conf"),
                      QStringLiteral("indirectRemote.conf"), QStringLiteral("indirect13.conf"),
                      QStringLiteral("indirect17.conf"),     QStringLiteral("indirect18.conf")};
    for (int number = 20; number <= 39; ++number)
        items << QStringLiteral("indirect%1.conf").arg(number);
    return items;
}

} // namespace

void Form1::InitializeComponent()
{
    // "Microsoft Sans Serif" is a Windows font; its metric twin on other systems
    // keeps every text inside the box the designer made for it.
    QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    // The window's font is the program's: a control that lays out text while it
    // is being made (the news view does) would otherwise load the platform's
    // default font as well.
    QApplication::setFont(sansSerif(8.25));
    setFont(sansSerif(8.25));

    // Controls placed directly on the window, in adding order.
    richTextBox1 = place(new QTextBrowser(this), "richTextBox1", 408, 40, 368, 440);
    label1 = label(this, "label1", QStringLiteral("Tavren News"), 528, 8, 112, 24);
    groupBox1 = place(new QGroupBox(QStringLiteral("Account"), this), "groupBox1", 16, 8, 376, 176);
    groupBox2 = place(new QGroupBox(QStringLiteral("Server"), this), "groupBox2", 16, 192, 376, 288);
    lumbraLogoPictureBox = place(new ClickableLabel(this), "lumbraLogoPictureBox", 664, 456, 128, 128);
    label4 = label(this, "label4", QStringLiteral("Tavren was built using Lumbra Technology"), 536, 504, 136, 32);
    groupBox3 = place(new QGroupBox(QStringLiteral("License Agreement"), this), "groupBox3", 16, 488, 376, 64);
    startButton = place(new QPushButton(QStringLiteral("Start Tavren"), this), "startButton", 16, 496, 376, 56);

    // "Account"
    comboBox1 = place(new QLineEdit(groupBox1), "comboBox1", 120, 24, 200, 26);
    serverName = place(new QComboBox(groupBox1), "serverName", 120, 88, 200, 28);
    label7 = label(groupBox1, "label7", QStringLiteral("Server"), 16, 96, 56, 23);
    linkLabel1 = place(new LinkLabel(groupBox1), "linkLabel1", 104, 128, 184, 23);
    label3 = label(groupBox1, "label3", QStringLiteral("Login"), 16, 32, 56, 23);
    label2 = label(groupBox1, "label2", QStringLiteral("Password"), 16, 64, 88, 23);
    label5 = place(new ClickableLabel(WebAddresses::gameSiteLabel(), groupBox1), "label5", 104, 152, 168, 16);
    textBox1 = place(new QLineEdit(groupBox1), "textBox1", 120, 56, 200, 26);

    // "Server"
    gameclientVersion = readOnlyBox(groupBox2, "gameclientVersion", QStringLiteral("?????"), 320, 176, 40, 20);
    assetsVersion = readOnlyBox(groupBox2, "assetsVersion", QStringLiteral("?????"), 192, 176, 40, 20);
    label11 = label(groupBox2, "label11", QStringLiteral("Gameclient   V"), 248, 180, 80, 16);
    label10 = label(groupBox2, "label10", QStringLiteral("Assets.q  V"), 136, 180, 72, 16);
    textBoxProgress = readOnlyBox(groupBox2, "textBoxProgress", QString(), 80, 256, 280, 20);
    textBoxWorkingOn = readOnlyBox(groupBox2, "textBoxWorkingOn", QString(), 80, 232, 280, 20);
    label9 = label(groupBox2, "label9", QStringLiteral("Progress:"), 16, 256, 100, 23);
    label8 = label(groupBox2, "label8", QStringLiteral("Working on:"), 16, 232, 96, 23);
    patchServerComboBox = place(new QComboBox(groupBox2), "patchServerComboBox", 120, 16, 240, 28);
    patchServerLabel = label(groupBox2, "patchServerLabel", QStringLiteral("PatchServer:"), 16, 16, 104, 23);
    updateStatus = label(groupBox2, "updateStatus", QStringLiteral("Updating files:"), 16, 176, 112, 23);
    progressBarPatch = place(new QProgressBar(groupBox2), "progressBarPatch", 16, 200, 344, 24);
    serverStatus = place(new QPlainTextEdit(groupBox2), "serverStatus", 16, 112, 344, 56);
    label6 = label(groupBox2, "label6", QStringLiteral("Server Status"), 16, 88, 112, 23);
    distribution =
        place(new QPushButton(QStringLiteral("Verify/Update Gameclient"), groupBox2), "distribution", 16, 48, 344, 32);

    // "License Agreement"
    iAgree = place(new QPushButton(QStringLiteral("I Agree"), groupBox3), "iAgree", 224, 24, 136, 23);
    iDoNotAgree = place(new QPushButton(QStringLiteral("I Do Not Agree"), groupBox3), "iDoNotAgree", 16, 24, 128, 23);

    // The news view.
    richTextBox1->setPlainText(QStringLiteral("No news found."));
    richTextBox1->setReadOnly(true);
    richTextBox1->setOpenExternalLinks(true);
    richTextBox1->setFocusPolicy(Qt::StrongFocus);
    richTextBox1->viewport()->setCursor(Qt::ArrowCursor);
    QPalette newsPalette = richTextBox1->palette();
    newsPalette.setColor(QPalette::Base, palette().color(QPalette::Active, QPalette::Base));
    richTextBox1->setPalette(newsPalette);

    drawTitleOnTheFrame({groupBox1, groupBox2, groupBox3}, this);

    label1->setFont(sansSerif(14.25));
    label4->setFont(sansSerif(9.75));
    startButton->setFont(sansSerif(18, true));
    startButton->setEnabled(false);
    groupBox3->setVisible(false);

    // The images' resource names carry no suffix: naming their format spares
    // loading every image plugin to find out what they are.
    lumbraLogoPictureBox->setPixmap(QPixmap(QStringLiteral(":/lumbraLogoPictureBox.Image"), "PNG"));
    lumbraLogoPictureBox->setScaledContents(true);
    lumbraLogoPictureBox->setCursor(Qt::PointingHandCursor);

    for (QWidget* twelve :
         std::initializer_list<QWidget*>{comboBox1, serverName, label7, linkLabel1, label3, label2, textBox1,
                                         patchServerComboBox, patchServerLabel, updateStatus, label6, distribution})
        twelve->setFont(twelvePoint());

    serverName->setEditable(true);
    // What the player types is what the client gets: no completion from the
    // list, no change of letter case, and Enter adds nothing to the list.
    serverName->setCompleter(nullptr);
    serverName->setInsertPolicy(QComboBox::NoInsert);
    serverName->addItems(gameServerItems());
    serverName->setEditText(QStringLiteral("TavrenTheGame.conf"));

    linkLabel1->setLinkText(QStringLiteral("Account management"));
    linkLabel1->setCursor(Qt::PointingHandCursor);
    label5->setCursor(Qt::PointingHandCursor);
    label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* passwordStyle = new AsteriskPasswordStyle;
    passwordStyle->setParent(textBox1);
    textBox1->setStyle(passwordStyle);
    textBox1->setEchoMode(QLineEdit::Password);

    patchServerComboBox->setEditable(false);
    patchServerComboBox->addItems(
        {QStringLiteral("Public Release"), QStringLiteral("Internal Stable"), QStringLiteral("Internal Testing")});
    patchServerComboBox->setCurrentIndex(-1);

    progressBarPatch->setRange(0, 100);
    progressBarPatch->setValue(0);
    progressBarPatch->setTextVisible(false);

    serverStatus->setPlainText(QStringLiteral("Connecting to server..."));
    serverStatus->setReadOnly(true);
    showAsReadOnly(serverStatus);
    serverStatus->setFont(sansSerif(6.75));
    serverStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    serverStatus->setFocusPolicy(Qt::ClickFocus);
    serverStatus->viewport()->setCursor(Qt::ArrowCursor);

    distribution->setEnabled(false);

    // Earlier controls are drawn in front of later ones where they overlap: the
    // news view over the logo, the logo over the credit line.
    const std::initializer_list<QWidget*> frontToBack{richTextBox1,         label1, groupBox1, groupBox2,
                                                      lumbraLogoPictureBox, label4, groupBox3, startButton};
    for (auto control = std::rbegin(frontToBack); control != std::rend(frontToBack); ++control)
        (*control)->raise();

    // Keyboard order; disabled and hidden controls are passed over by Qt itself.
    const std::initializer_list<QWidget*> tabOrder{
        richTextBox1,     startButton,     comboBox1,     textBox1,
        serverName,       linkLabel1,      distribution,  patchServerComboBox,
        textBoxWorkingOn, textBoxProgress, assetsVersion, gameclientVersion,
        iDoNotAgree,      iAgree};
    for (auto control = tabOrder.begin(); std::next(control) != tabOrder.end(); ++control)
        setTabOrder(*control, *std::next(control));

    resize(792, 566);
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":/$this.Icon"), "ICO")));
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(titleBar);

    connect(startButton, &QPushButton::clicked, this, [this] { startButton_Click(); });
    connect(distribution, &QPushButton::clicked, this, [this] { distribution_Click(); });
    connect(label5, &ClickableLabel::clicked, this, [this] { label5_Click(); });
    connect(iAgree, &QPushButton::clicked, this, [this] { iAgree_Click(); });
    connect(iDoNotAgree, &QPushButton::clicked, this, [this] { iDoNotAgree_Click(); });
    connect(lumbraLogoPictureBox, &ClickableLabel::clicked, this, [this] { lumbraLogoPictureBox_Click(); });
    connect(linkLabel1, &LinkLabel::linkClicked, this, [this] { linkLabel1_LinkClicked(); });
    // activated() is raised for the player's own choices only, never for the
    // selections the settings loader makes.
    connect(patchServerComboBox, &QComboBox::activated, this,
            [this] { patchServerComboBox_SelectionChangeComitted(); });
}

} // namespace Launcher
