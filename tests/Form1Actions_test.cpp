// SPDX-License-Identifier: GPL-2.0-only
// The player's actions: the agreement, a verification run, the channel, the
// web links, and refusing the licence.

#include "launcher/window/ClickableLabel.h"
#include "launcher/window/Form1.h"
#include "launcher/window/LinkLabel.h"

#include "support/EventWait.h"
#include "support/PatchServer.h"
#include "support/Sandbox.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

using namespace Launcher;
using namespace Launcher::Testing;

// Takes the web addresses the window asks the system to open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // The desktop services call their handler by method name, so this has to be a slot, and its
    // name must match the "open" given at registration.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// A configuration whose every server is a dead loopback port: runs end
// quickly with the network error.
void writeDeadConfiguration(const Sandbox& sandbox)
{
    QByteArray text;
    // Each of the eight keys gets a line of the form key=endpoint. One left out could fall back to
    // another value and send the run elsewhere.
    for (const char* key : {"IcePatch2.Endpoints", "IcePatch2.Endpoints2", "IcePatch2.Endpoints3",
                            "IcePatch2.Endpoints4", "IcePatch2.PrepatchEndpoints", "IcePatch2.PrepatchEndpoints2",
                            "IcePatch2.PrepatchEndpoints3", "IcePatch2.PrepatchEndpoints4"})
        text += QByteArray(key) + '=' + deadEndpoint().toUtf8() + '\n';
    sandbox.write(QStringLiteral("patch.conf"), text);
}

} // namespace

// Every test gets a new sandbox and window. The window is not shown, so no patch run starts by
// itself and the buttons keep the state a test gives them. For the same reason visibility is asked
// with isVisibleTo(), which tells whether a control would show along with its window.
class Form1ActionsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void agreeingBringsBackTheNewsAndTheStartButton();
    void verificationRunIsThoroughAndHandsTheButtonsBack();
    void committedChannelIsStoredForTheNextRun();
    void webLinksOpenTheirAddresses();
    void refusingEndsTheProgramAtOnceAndStoresNothing();

private:
    QPushButton* button(const char* name) const { return _window->findChild<QPushButton*>(QLatin1String(name)); }
    QStringList statusLines() const
    {
        return _window->findChild<QPlainTextEdit*>(QStringLiteral("serverStatus"))->toPlainText().split('\n');
    }

    // Declared before the window so that it is destroyed after it, even if cleanup() stops early
    // at its check.
    std::unique_ptr<Sandbox> _sandbox;
    std::unique_ptr<Form1> _window;
};

void Form1ActionsTest::init()
{
    _sandbox = std::make_unique<Sandbox>();
    // Written before the window is built. The refusal test relies on this being the sole key in
    // the settings.
    _sandbox->seedSettings({{QStringLiteral("Developer"), QString()}});
    _sandbox->write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 Harvest festival in Tavren.}");
    _sandbox->write(QStringLiteral("License.rtf"), "{\\rtf1 The licence.}");
    writeDeadConfiguration(*_sandbox);
    _window = std::make_unique<Form1>();
}

void Form1ActionsTest::cleanup()
{
    // A worker may still refer to the window, so its end is awaited before the window goes; the
    // sandbox with the files goes last.
    QVERIFY(waitUntil([&] { return !_window->workersRunning(); }));
    _window.reset();
    _sandbox.reset();
}

void Form1ActionsTest::agreeingBringsBackTheNewsAndTheStartButton()
{
    auto* news = _window->findChild<QTextBrowser*>(QStringLiteral("richTextBox1"));
    auto* agreement = _window->findChild<QGroupBox*>(QStringLiteral("groupBox3"));
    // Puts the licence text into the view that held the news, so that the click has something to
    // undo.
    _window->DisplayEULA();
    QCOMPARE(news->toPlainText(), QStringLiteral("The licence."));

    button("iAgree")->click();
    QCOMPARE(news->toPlainText(), QStringLiteral("Harvest festival in Tavren."));
    QVERIFY(button("startButton")->isVisibleTo(_window.get()));
    QVERIFY(!button("startButton")->isEnabled()); // still the run's to enable
    QVERIFY(!agreement->isVisibleTo(_window.get()));
    QCOMPARE(userSettings().value(QStringLiteral("LicenseAccepted")).toString(), QStringLiteral("Yes"));
    QVERIFY(!_window->licenseAccepted); // only the stored acceptance changes
}

void Form1ActionsTest::verificationRunIsThoroughAndHandsTheButtonsBack()
{
    // Brings the window into the state a finished run leaves. This is needed because click() does
    // nothing on a disabled button.
    _window->EnableStartButton();
    auto* channels = _window->findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    // Selecting from code does not emit activated(), so the channel is not committed here. The
    // click below has to take over the selection itself.
    channels->setCurrentIndex(1);
    _window->findChild<QLineEdit*>(QStringLiteral("comboBox1"))->setText(QStringLiteral("mira"));

    // click() runs its handlers before it returns, and a worker's changes need the event loop to
    // arrive. The checks that follow therefore see the window as the click left it, even if the
    // run has already failed.
    button("distribution")->click();
    QVERIFY(!button("startButton")->isEnabled());
    QVERIFY(!button("distribution")->isEnabled());
    QVERIFY(_window->force_thorough);
    QCOMPARE(_window->distributionRelease.load(), QStringLiteral("Internal Stable"));
    QCOMPARE(userSettings().value(QStringLiteral("Distribution")).toString(), QStringLiteral("Internal Stable"));
    QCOMPARE(userSettings().value(QStringLiteral("Login")).toString(), QStringLiteral("mira"));

    // The stable channel has no file here: the run warns, finds no server,
    // and hands both buttons back.
    QVERIFY(waitUntil([&] { return button("distribution")->isEnabled(); }));
    QVERIFY(button("startButton")->isEnabled());
    QVERIFY(statusLines().contains(QStringLiteral("Warning: patch.conf not found - using built in defaults")));
    QCOMPARE(statusLines().last(), QStringLiteral("Network error - update failed!"));
}

void Form1ActionsTest::committedChannelIsStoredForTheNextRun()
{
    auto* channels = _window->findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    channels->setCurrentIndex(2);
    QCOMPARE(_window->distributionRelease.load(), QStringLiteral("Public Release")); // not committed yet
    // Qt emits this signal when a user picks an entry, not when code sets the index, so the test
    // emits it itself.
    emit channels->activated(2);
    QCOMPARE(_window->distributionRelease.load(), QStringLiteral("Internal Testing"));
    QCOMPARE(userSettings().value(QStringLiteral("Distribution")).toString(), QStringLiteral("Internal Testing"));
    // Nothing has enabled the button in this window yet, as no run has ended.
    QVERIFY(!button("distribution")->isEnabled()); // no run was started
    QVERIFY(!_window->workersRunning());
}

void Form1ActionsTest::webLinksOpenTheirAddresses()
{
    UrlCatcher catcher;
    // From here on https addresses go to the catcher instead of the system's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The "#" carries no address. The one that arrives in the catcher must therefore come from the
    // window.
    emit _window->findChild<LinkLabel*>(QStringLiteral("linkLabel1"))->linkActivated(QStringLiteral("#"));
    QTest::mouseClick(_window->findChild<ClickableLabel*>(QStringLiteral("label5")), Qt::LeftButton);
    QTest::mouseClick(_window->findChild<ClickableLabel*>(QStringLiteral("lumbraLogoPictureBox")), Qt::LeftButton);
    // The handler is global and points to a local object. It is removed before the comparison,
    // because a failing QCOMPARE returns at once.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened,
             (QList<QUrl>{QUrl(QStringLiteral("https://www.tavrengame.com/")),
                          QUrl(QStringLiteral("https://www.tavrengame.com/")),
                          QUrl(QStringLiteral("https://www.lumbratechnology.com/"))}));
}

// Refusing ends the whole process, so it happens in a separate host program. The test then judges
// its exit status and the settings it left behind.
void Form1ActionsTest::refusingEndsTheProgramAtOnceAndStoresNothing()
{
    QProcess host;
    host.setWorkingDirectory(_sandbox->root());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt keeps settings in a folder below the configuration directory, so two steps up from the
    // file lead to that directory: base/folder/name.conf gives base. With it the host uses the
    // same settings file as this test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(QFileInfo(_sandbox->settingsFile()).path()).path());
    // Lets the host create its window without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(TAVREN_FORM1_HOST), {QStringLiteral("iDoNotAgree")});
    QVERIFY(host.waitForFinished(30000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QSettings stored = userSettings();
    // Collected for the failure message alone, so that it shows which keys were written and their
    // values.
    QStringList found;
    for (const QString& key : stored.allKeys())
        found << key + QLatin1Char('=') + stored.value(key).toString();
    // Only the seeded key may remain: neither an acceptance nor a channel or login may have been
    // stored.
    QVERIFY2(stored.allKeys() == QStringList{QStringLiteral("Developer")}, qPrintable(found.join(QLatin1String(", "))));
}

QTEST_MAIN(Form1ActionsTest)
#include "Form1Actions_test.moc"
