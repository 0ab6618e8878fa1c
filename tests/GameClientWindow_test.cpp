// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/Form1.h"

#include "support/Sandbox.h"
#include "support/StubPrograms.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Runs the start button from click to result, through the real window but with a small stub script
// in place of the game client. Each case makes a Sandbox, then a Form1, finds the controls by
// object name, enters login, server and password, and clicks start. It waits until both buttons
// are enabled again before it reads the status log, and where a client ran it also compares the
// arguments that client recorded. The password is shared by the cases, and the leak checks look
// for its first word alone, so a password cut at the blank is found too.
const QString password = QStringLiteral("hunter2 secret");

// The start button's controls, filled as a player would.
struct StartControls {
    explicit StartControls(Form1& window)
        : login(window.findChild<QLineEdit*>(QStringLiteral("comboBox1"))),
          server(window.findChild<QComboBox*>(QStringLiteral("serverName"))),
          passwordBox(window.findChild<QLineEdit*>(QStringLiteral("textBox1"))),
          start(window.findChild<QPushButton*>(QStringLiteral("startButton"))),
          verify(window.findChild<QPushButton*>(QStringLiteral("distribution"))),
          statusLog(window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus"))),
          progress(window.findChild<QLineEdit*>(QStringLiteral("textBoxProgress")))
    {}

    // findChild gives null when no child has that name and type. Cases check this first, because
    // fill() and buttonsEnabled() dereference the pointers unchecked.
    bool complete() const { return login && server && passwordBox && start && verify && statusLog && progress; }

    void fill()
    {
        login->setText(QStringLiteral("alice"));
        // Sets the edit text only: no item is selected and none is added.
        server->setEditText(QStringLiteral("indirect13.conf"));
        passwordBox->setText(password);
    }

    // True only when both are enabled. A start disables both, so the cases poll this to learn that
    // the start is over.
    bool buttonsEnabled() const { return start->isEnabled() && verify->isEnabled(); }

    // The window owns the controls, so this struct must not be used after its Form1 is gone.
    QLineEdit* login;
    QComboBox* server;
    QLineEdit* passwordBox;
    QPushButton* start;
    QPushButton* verify;
    QPlainTextEdit* statusLog;
    QLineEdit* progress;
};

} // namespace

class GameClientWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startButtonSavesStartsAndWatches()
    {
        Sandbox sandbox;
        const QString settingsFile = sandbox.settingsFile();
        // The client keeps what the settings file held when it started.
        installStubClient(sandbox, "cp '" + QFile::encodeName(settingsFile) + "' settings-at-start\nexit 30");
        Form1 window; // not shown: showing starts a patch run
        StartControls controls(window);
        QVERIFY(controls.complete());
        controls.fill();
        // A click on a disabled button does nothing, so the button is enabled by hand here.
        window.EnableStartButton();

        controls.start->click();
        // The test does not return to the event loop after the click, so the buttons have to be
        // disabled within the click itself. That keeps a second click from starting another
        // client.
        QVERIFY(!controls.start->isEnabled());
        QVERIFY(!controls.verify->isEnabled());
        QVERIFY(controls.statusLog->toPlainText().endsWith(QStringLiteral("\nStarting gameclient")));

        QTRY_VERIFY_WITH_TIMEOUT(controls.buttonsEnabled(), 10000);
        // The buttons can come back before the worker thread has ended, so that is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!window.workersRunning(), 10000);
        const QString log = controls.statusLog->toPlainText();
        QVERIFY2(log.endsWith(QStringLiteral("\nStarting gameclient\n"
                                             "Error: Gameclient exited with errorcode: 30 (0x1E)\n"
                                             "30 : Account Banned")),
                 qPrintable(log));
        QCOMPARE(controls.progress->text(), QString());

        QCOMPARE(stubClientArguments(sandbox),
                 (QStringList{QStringLiteral("alice"), QStringLiteral("indirect13.conf"), password}));
        // The stub runs in the client's directory, so its relative file name lands there. Finding
        // the login in this copy proves that the settings were written before the client started,
        // not merely by the end.
        const QByteArray atStart = sandbox.read(QStringLiteral("Code/Gameclient/win32/GameClient/settings-at-start"));
        QVERIFY2(atStart.contains("Login=alice"), atStart.constData());

        QSettings settings(settingsFile, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("Login")).toString(), QStringLiteral("alice"));
        QCOMPARE(settings.value(QStringLiteral("Server")).toString(), QStringLiteral("indirect13.conf"));
        QCOMPARE(settings.value(QStringLiteral("Distribution")).toString(), QStringLiteral("Public Release"));
        QFile stored(settingsFile);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // Searching the raw bytes finds the word under whatever key it might be stored.
        QVERIFY(!stored.readAll().contains("hunter2"));
        QVERIFY(!log.contains(QStringLiteral("hunter2")));
    }

    // An editable combo box by default completes typed text without regard to letter case and adds
    // it as a new item on Enter. The rows are names which that, or trimming, would change:
    // "indirect1" could grow into a longer item's name, for example.
    void typedServerNameReachesTheClientAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("a name of the player's own") << QStringLiteral("my own server.conf");
        QTest::newRow("an item's name in other letter case") << QStringLiteral("tavrenthegame.CONF");
        QTest::newRow("the start of an item's name") << QStringLiteral("indirect1");
        QTest::newRow("blanks around it") << QStringLiteral("  indirect13.conf ");
    }

    // Typed key by key and confirmed with Enter, as a player does: nothing is
    // completed or corrected, and the list keeps its items.
    void typedServerNameReachesTheClientAsTyped()
    {
        QFETCH(QString, typed);
        Sandbox sandbox;
        sandbox.seedSettings({{QStringLiteral("Developer"), QString()}});
        installStubClient(sandbox, "exit 0");
        Form1 window;
        StartControls controls(window);
        QVERIFY(controls.complete());
        const int items = controls.server->count();
        QTest::keyClicks(controls.login, QStringLiteral("alice"));
        QTest::keyClicks(controls.passwordBox, password);
        // Selects the text already in the box, so that the typing replaces it instead of adding to
        // it.
        QTest::keyClick(controls.server, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(controls.server, typed);
        QTest::keyClick(controls.server, Qt::Key_Return);
        QCOMPARE(controls.server->currentText(), typed);
        // Enter must not have added the typed name to the list.
        QCOMPARE(controls.server->count(), items);
        window.EnableStartButton();

        QTest::mouseClick(controls.start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(controls.buttonsEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.workersRunning(), 10000);
        QCOMPARE(stubClientArguments(sandbox), (QStringList{QStringLiteral("alice"), typed, password}));
        QCOMPARE(controls.server->count(), items);
        QCOMPARE(userSettings().value(QStringLiteral("Server")).toString(), typed);
    }

    void missingClientIsReportedAndButtonsComeBack()
    {
        // No stub is installed in this sandbox, so the start itself fails.
        Sandbox sandbox;
        Form1 window;
        StartControls controls(window);
        QVERIFY(controls.complete());
        controls.fill();
        window.EnableStartButton();

        controls.start->click();

        QTRY_VERIFY_WITH_TIMEOUT(controls.buttonsEnabled(), 10000);
        const QString log = controls.statusLog->toPlainText();
        QVERIFY2(
            log.contains(QStringLiteral("\nStarting gameclient\nProcessError: Cannot start 'Binary/GameClient.exe'")),
            qPrintable(log));
        // The first error line and the last line are checked apart, which leaves the detail lines
        // between them free to vary.
        QVERIFY2(log.endsWith(QStringLiteral("\nError: Gameclient could not be started")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("hunter2")));
        QVERIFY(!window.workersRunning());
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(GameClientWindowTest)
#include "GameClientWindow_test.moc"
