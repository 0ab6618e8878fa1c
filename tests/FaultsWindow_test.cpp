// SPDX-License-Identifier: GPL-2.0-only
// Broken files delivered by a real patch server and shown by the real window,
// and the real launcher program closed in the middle of an update run.

#include "launcher/window/Form1.h"

#include "hardening/FaultScenario.h"
#include "support/StubPrograms.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Thousands of times the size of a real news file.
QByteArray hugeRtf()
{
    QByteArray text = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ";
    const QByteArray paragraph = "\\par {\\b Tavren news}, line of a news file that never ends. ";
    while (text.size() < 4 * 1024 * 1024)
        text += paragraph;
    return text + '}';
}

// Where the settings of the sandbox live, for a launcher program started in it.
QString settingsHome(const Sandbox& sandbox)
{
    return QFileInfo(QFileInfo(sandbox.settingsFile()).absolutePath()).absolutePath();
}

// The real launcher program, started offscreen in the sandbox.
class LauncherProgram {
public:
    // With `withHand`, the player's hand presses its start button as soon as
    // that can be done (hosts/PlayerHand.cpp).
    explicit LauncherProgram(const Sandbox& sandbox, const QString& program = QStringLiteral(TAVREN_LAUNCHER_PROGRAM),
                             bool withHand = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settingsHome(sandbox));
        if (withHand) {
            environment.insert(QStringLiteral("QT_LOAD_TESTABILITY"), QStringLiteral("1"));
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(TAVREN_PLAYER_HAND_DIRECTORY));
        }
        _process.setProcessEnvironment(environment);
        _process.setWorkingDirectory(sandbox.root());
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(program, QStringList());
        if (!_process.waitForStarted(10000))
            qFatal("cannot start the launcher program");
    }
    ~LauncherProgram()
    {
        _process.kill();
        _process.waitForFinished();
    }
    LauncherProgram(const LauncherProgram&) = delete;
    LauncherProgram& operator=(const LauncherProgram&) = delete;

    QProcess& process() { return _process; }
    // What it has written so far: its status lines among them.
    QByteArray output()
    {
        _output += _process.readAll();
        return _output;
    }
    // Waits until a status line containing `text` has been written.
    bool waitForLine(const QByteArray& text, int milliseconds)
    {
        QElapsedTimer waited;
        waited.start();
        while (!output().contains(text)) {
            if (_process.state() != QProcess::Running || waited.elapsed() > milliseconds)
                return false;
            _process.waitForReadyRead(100);
        }
        return true;
    }

private:
    QProcess _process;
    QByteArray _output;
};

// The state letter of a process in /proc ('R', 'S', 'Z', ...), or 0.
char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (name) state ...": the name may hold blanks and parentheses.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : char(0);
}

// The controls that show how a run ended.
struct RunControls {
    explicit RunControls(Form1& window)
        : start(window.findChild<QPushButton*>(QStringLiteral("startButton"))),
          verify(window.findChild<QPushButton*>(QStringLiteral("distribution"))),
          agreement(window.findChild<QGroupBox*>(QStringLiteral("groupBox3"))),
          statusLog(window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus")))
    {}

    bool complete() const { return start && verify && agreement && statusLog; }
    bool buttonsEnabled() const { return start->isEnabled() && verify->isEnabled(); }
    QString lastLine() const { return statusLog->toPlainText().section(u'\n', -1); }

    QPushButton* start;
    QPushButton* verify;
    QGroupBox* agreement;
    QPlainTextEdit* statusLog;
};

} // namespace

class FaultsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void brokenFileDelivered_data();
    void brokenFileDelivered();
    void closedWhileTheWorkerWaitsForTheWindow();
    void closedWhileTheWorkerWaitsForAServer();
    void patchEngineMissing();
    void closedWhileAnOlderRunStillCleansUp();
    void closedWhileTheGameClientRuns();
};

void FaultsWindowTest::initTestCase()
{
    // The window copies every status line to this category; the tests read
    // them from the window.
    QLoggingCategory::setFilterRules(QStringLiteral("tavren.status.info=false"));
}

void FaultsWindowTest::brokenFileDelivered_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("news of random bytes") << "tavrennews.rtf" << randomBytes(256 * 1024, 1);
    QTest::newRow("news of rich text turning into random bytes") << "tavrennews.rtf"
                                                                 << "{\\rtf1\\ansi " + randomBytes(256 * 1024, 2);
    QTest::newRow("huge news") << "tavrennews.rtf" << hugeRtf();
    QTest::newRow("licence of groups nested a million deep") << "License.rtf"
                                                             << "{\\rtf1 " + QByteArray(1000000, '{');
    QTest::newRow("licence of random bytes") << "License.rtf" << randomBytes(256 * 1024, 3);
}

void FaultsWindowTest::brokenFileDelivered()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    Sandbox sandbox;
    ServerTree release;
    writeRelease(release, 1, smallArchive);
    release.write(file, content);
    release.publish();
    PatchServer server(release);
    writePatchConfiguration(sandbox, {server.endpoint()});

    Form1 window;
    RunControls controls(window);
    QVERIFY(controls.complete());
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(controls.buttonsEnabled() && !window.workersRunning(), 120000);
    QCOMPARE(controls.lastLine(), QStringLiteral("Update finished sucessfully."));
    // A fresh installation has no accepted licence: the agreement is shown.
    QVERIFY(controls.agreement->isVisible());
    QVERIFY(!controls.start->isVisible());
    QCOMPARE(sandbox.read(file), content);
    QCOMPARE(treeDifference(release.path(), sandbox.root()), QString());
}

// The window's close button pressed (SIGTERM does the same) while the patch
// worker waits in a bridge call for the UI thread, and the UI thread is held
// inside that very call: the restart notice it loads is a pipe that nobody
// writes yet. Once the call is done the window closes, and the program must end
// at once with status 0, without waiting for the worker.
void FaultsWindowTest::closedWhileTheWorkerWaitsForTheWindow()
{
    UpdateScenario scenario(smallArchive);
    Sandbox& sandbox = scenario.sandbox;
    scenario.release.write(QStringLiteral("Launcher_new"), "launcher of release 2");
    scenario.release.publish();
    scenario.serve();
    sandbox.write(QStringLiteral("Launcher"), "launcher of release 1");
    const QByteArray notice = QFile::encodeName(sandbox.path(QStringLiteral("RestartLauncher.rtf")));
    QCOMPARE(::mkfifo(notice.constData(), 0600), 0);

    LauncherProgram launcher(sandbox);
    // A writer can open the pipe once a reader waits on it: the UI thread,
    // showing the notice for the worker's replacement of the launcher.
    int writer = -1;
    QElapsedTimer waited;
    waited.start();
    while ((writer = ::open(notice.constData(), O_WRONLY | O_NONBLOCK)) < 0
           && launcher.process().state() == QProcess::Running && waited.elapsed() < 60000)
        QTest::qWait(20);
    QVERIFY2(writer >= 0, launcher.output().constData());
    QVERIFY(launcher.waitForLine("Successfully copied Launcher_new to Launcher", 10000));

    // A launcher that has ended has no process id any more, and kill(0) would
    // reach the whole process group.
    const auto pid = pid_t(launcher.process().processId());
    QVERIFY2(pid > 0, launcher.output().constData());
    QCOMPARE(::kill(pid, SIGTERM), 0);
    const QByteArray text = "{\\rtf1 Please restart the launcher.}";
    QCOMPARE(::write(writer, text.constData(), size_t(text.size())), ssize_t(text.size()));
    QCOMPARE(::close(writer), 0);

    QVERIFY2(launcher.process().waitForFinished(10000), launcher.output().constData());
    QCOMPARE(launcher.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.process().exitCode(), 0);
    QCOMPARE(sandbox.read(QStringLiteral("Launcher")), QByteArray("launcher of release 2"));
    QCOMPARE(sandbox.read(QStringLiteral("Launcher_old")), QByteArray("launcher of release 1"));
    QCOMPARE(lostFile(scenario.installed, sandbox.root(), scenario.release.path()), QString());
}

// Closed while the worker waits for a server that accepts connections but
// never answers, with Ice's limits long enough to keep it waiting for minutes:
// the program ends at once with status 0 all the same.
void FaultsWindowTest::closedWhileTheWorkerWaitsForAServer()
{
    UpdateScenario scenario(smallArchive);
    const QString endpoint = scenario.server->endpoint();
    writePatchConfiguration(scenario.sandbox, {endpoint, endpoint, endpoint, endpoint}, {},
                            "Ice.Override.ConnectTimeout=120000\n");
    const pid_t server = pid_t(scenario.server->processId());
    QCOMPARE(::kill(server, SIGSTOP), 0);

    LauncherProgram launcher(scenario.sandbox);
    const bool waiting = launcher.waitForLine("Prepatch-server not responding - trying full patch", 60000);
    // A launcher that has ended has no process id any more, and kill(0) would
    // reach the whole process group.
    const auto pid = pid_t(launcher.process().processId());
    QVERIFY2(pid > 0, launcher.output().constData());
    QCOMPARE(::kill(pid, SIGTERM), 0);
    const bool ended = launcher.process().waitForFinished(10000);
    ::kill(server, SIGCONT);
    QVERIFY2(waiting, launcher.output().constData());
    QVERIFY2(ended, "the launcher did not end");
    QCOMPARE(launcher.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.process().exitCode(), 0);
    QVERIFY(!launcher.output().contains("Network error"));
    QCOMPARE(lostFile(scenario.installed, scenario.sandbox.root(), scenario.release.path()), QString());
}

// A launcher installed without its patch engine module says why it cannot
// update, and its window stays open.
void FaultsWindowTest::patchEngineMissing()
{
    Sandbox sandbox;
    QTemporaryDir programDirectory;
    const QString program = programDirectory.filePath(QStringLiteral("Launcher"));
    QVERIFY(QFile::copy(QStringLiteral(TAVREN_LAUNCHER_PROGRAM), program));

    LauncherProgram launcher(sandbox, program);
    QVERIFY2(launcher.waitForLine("Error: could not start the update: ", 30000), launcher.output().constData());
    QVERIFY2(launcher.output().contains("libTavrenPatch.so"), launcher.output().constData());
    QTest::qWait(200);
    QCOMPARE(launcher.process().state(), QProcess::Running);
}

// A run hands the buttons back before it destroys its communicator. Here that
// takes long: the server stopped answering after the last status line, and
// Ice waits for it to acknowledge the connection's close. A verification
// started meanwhile runs and ends while the older run is still there; the
// window must know about the older one, or the program entry would destroy
// the window under it.
void FaultsWindowTest::closedWhileAnOlderRunStillCleansUp()
{
    UpdateScenario scenario(smallArchive);
    Sandbox& sandbox = scenario.sandbox;
    sandbox.seedSettings({{QStringLiteral("Developer"), QString()}});
    // The stable channel's servers are all gone: a run on it ends at once.
    writePatchConfiguration(sandbox, {});
    QVERIFY(
        QFile::rename(sandbox.path(QStringLiteral("patch.conf")), sandbox.path(QStringLiteral("patch_stable.conf"))));
    scenario.serve("Ice.Override.CloseTimeout=60000\n");
    const pid_t server = pid_t(scenario.server->processId());
    QVERIFY(server > 0);
    bool halted = false;

    Form1 window;
    RunControls controls(window);
    QVERIFY(controls.complete());
    connect(controls.statusLog, &QPlainTextEdit::textChanged, this, [&] {
        if (!halted && controls.lastLine() == QLatin1String("Update finished sucessfully."))
            halted = ::kill(server, SIGSTOP) == 0;
    });
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(controls.buttonsEnabled(), 60000);
    QVERIFY(halted);

    auto* channels = window.findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    channels->setCurrentIndex(1);
    controls.verify->click();
    QTRY_VERIFY_WITH_TIMEOUT(controls.buttonsEnabled(), 30000);
    QCOMPARE(controls.lastLine(), QStringLiteral("Network error - update failed!"));
    // The verification's own end: it destroys a communicator that holds no
    // connection, which takes a moment, nothing to wait for.
    QTest::qWait(500);
    const bool olderRunSeen = window.workersRunning();
    window.close();
    const bool seenAfterClosing = window.workersRunning();
    // Only a server that is still stopped holds the older run.
    const char serverState = processState(server);
    ::kill(server, SIGCONT);
    QVERIFY2(olderRunSeen, qPrintable(QStringLiteral("server state '%1'").arg(QLatin1Char(serverState))));
    QVERIFY(seenAfterClosing);
    // Once the server acknowledges the close, the older run ends by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!window.workersRunning(), 30000);
}

// The player starts the game and then closes the launcher (SIGTERM closes its
// window as the close button does): the launcher ends at once with status 0
// while its client watcher still waits, and the game client runs on.
void FaultsWindowTest::closedWhileTheGameClientRuns()
{
    Sandbox sandbox;
    sandbox.seedSettings({{QStringLiteral("LicenseAccepted"), QStringLiteral("Yes")}});
    // Every server is gone, so the first run hands the buttons back at once.
    writePatchConfiguration(sandbox, {});
    installStubClient(sandbox, "echo $$ > client.pid\nexec sleep 60");
    const auto clientId = [&] {
        return pid_t(sandbox.read(QStringLiteral("Code/Gameclient/win32/GameClient/client.pid")).trimmed().toInt());
    };

    LauncherProgram launcher(sandbox, QStringLiteral(TAVREN_LAUNCHER_PROGRAM), true);
    QVERIFY2(launcher.waitForLine("Starting gameclient", 60000), launcher.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(clientId() > 0, 10000);
    const pid_t client = clientId();

    // A launcher that has ended has no process id any more, and kill(0) would
    // reach the whole process group.
    const auto pid = pid_t(launcher.process().processId());
    QVERIFY2(pid > 0, launcher.output().constData());
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    const bool ended = launcher.process().waitForFinished(10000);
    const qint64 took = closing.elapsed();
    const bool clientRuns = ::kill(client, 0) == 0 && processState(client) != 'Z';
    ::kill(client, SIGKILL);
    QVERIFY2(ended, launcher.output().constData());
    QCOMPARE(launcher.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.process().exitCode(), 0);
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QVERIFY(clientRuns);
    QVERIFY(!launcher.output().contains("Gameclient exited"));
}

QTEST_MAIN(FaultsWindowTest)
#include "FaultsWindow_test.moc"
