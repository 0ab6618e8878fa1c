// SPDX-License-Identifier: GPL-2.0-only
// The game client as a Windows program, started from the window through the
// real wine. Every case shares the one Wine prefix this test program makes:
// making one takes half a minute.

#include "launcher/client/WineClient.h"
#include "launcher/window/Form1.h"

#include "support/Sandbox.h"
#include "support/StubPrograms.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

const QString password = QStringLiteral("s3cret \"pass\" word");

// A console program that writes down its arguments (NUL-separated, UTF-8) and
// its working directory, as the shell stub client does, and ends with code 30.
const QByteArray recordingClient = R"(#include <stdio.h>
#include <windows.h>

static void put(FILE* file, const wchar_t* text)
{
    char bytes[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
    if (length > 0)
        fwrite(bytes, 1, (size_t)(length - 1), file);
}

int wmain(int argc, wchar_t** argv)
{
    FILE* arguments = _wfopen(L"arguments", L"wb");
    for (int i = 1; i < argc; ++i) {
        put(arguments, argv[i]);
        fputc(0, arguments);
    }
    fclose(arguments);
    wchar_t directory[4096];
    GetCurrentDirectoryW(4096, directory);
    FILE* out = _wfopen(L"directory", L"wb");
    put(out, directory);
    fclose(out);
    return 30;
}
)";

// The controls of a game start, filled as a player would.
struct StartControls {
    explicit StartControls(Form1& window)
        : login(window.findChild<QLineEdit*>(QStringLiteral("comboBox1"))),
          server(window.findChild<QComboBox*>(QStringLiteral("serverName"))),
          passwordBox(window.findChild<QLineEdit*>(QStringLiteral("textBox1"))),
          start(window.findChild<QPushButton*>(QStringLiteral("startButton"))),
          verify(window.findChild<QPushButton*>(QStringLiteral("distribution"))),
          statusLog(window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus")))
    {
        login->setText(QStringLiteral("alice smith"));
        server->setEditText(QStringLiteral("indirect13.conf"));
        passwordBox->setText(password);
        window.EnableStartButton();
    }

    bool buttonsEnabled() const { return start->isEnabled() && verify->isEnabled(); }
    QString log() const { return statusLog->toPlainText(); }

    QLineEdit* login;
    QComboBox* server;
    QLineEdit* passwordBox;
    QPushButton* start;
    QPushButton* verify;
    QPlainTextEdit* statusLog;
};

// Whether any file below the directory holds the text.
bool anyFileHolds(const QString& directory, const QByteArray& text)
{
    // Links are left alone: the prefix links its drives to the whole file system
    // and its serial ports to devices.
    QDirIterator files(directory, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() < 64 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

class GameClientWineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStartPreparesThePrefix();
    void laterStartsUseIt();
    void missingWineIsReported();

private:
    // Starts the client from a fresh window in a fresh installation and waits
    // until the buttons are back; `log` receives the status log.
    void startClient(Sandbox& sandbox, int milliseconds, QString& log);

    QTemporaryDir _dataHome; // the user's data folder: the one prefix lives here
    QTemporaryDir _build;
    QByteArray _client;
};

void GameClientWineTest::initTestCase()
{
    QVERIFY(_dataHome.isValid() && _build.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(_dataHome.path()));
    // Wine's own diagnostics would bury the test's output.
    qputenv("WINEDEBUG", "-all");

    QProcess version;
    version.start(QStringLiteral("wine"), {QStringLiteral("--version")});
    if (!version.waitForFinished(30000) || version.exitStatus() != QProcess::NormalExit || version.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("wine cannot run here (%1): the client through Wine is not tested")
                             .arg(version.errorString())));

    const QString source = _build.filePath(QStringLiteral("client.c"));
    writeFileBelow(_build.path(), QStringLiteral("client.c"), recordingClient);
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(QStringLiteral("x86_64-w64-mingw32-gcc"),
                   {QStringLiteral("-municode"), QStringLiteral("-O1"), QStringLiteral("-o"),
                    _build.filePath(QStringLiteral("GameClient.exe")), source});
    QVERIFY2(compiler.waitForFinished(60000) && compiler.exitCode() == 0, compiler.readAll().constData());
    QFile program(_build.filePath(QStringLiteral("GameClient.exe")));
    QVERIFY(program.open(QIODevice::ReadOnly));
    _client = program.readAll();
}

// Wine keeps its server running for a few seconds after its last program, and
// writes the prefix's registry when it ends.
static void waitForWineServer()
{
    if (!QFileInfo::exists(winePrefix()))
        return;
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), winePrefix());
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    if (!server.waitForFinished(30000)) {
        server.kill();
        server.waitForFinished();
    }
}

void GameClientWineTest::cleanupTestCase()
{
    waitForWineServer();
}

void GameClientWineTest::startClient(Sandbox& sandbox, int milliseconds, QString& log)
{
    sandbox.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"), _client);
    Form1 window; // not shown: showing starts a patch run
    StartControls controls(window);
    controls.start->click();
    QTRY_VERIFY_WITH_TIMEOUT(controls.buttonsEnabled(), milliseconds);
    QTRY_VERIFY_WITH_TIMEOUT(!window.workersRunning(), 10000);
    log = controls.log();
}

void GameClientWineTest::firstStartPreparesThePrefix()
{
    Sandbox sandbox;
    QElapsedTimer started;
    started.start();
    QString log;
    startClient(sandbox, 280000, log);
    if (QTest::currentTestFailed())
        return;
    qInfo("first start through wine, prefix made: %lld ms", started.elapsed());

    QVERIFY2(log.endsWith(QStringLiteral("\nStarting gameclient\n"
                                         "Preparing Wine for the game client in %1 (first start only)\n"
                                         "Error: Gameclient exited with errorcode: 30 (0x1E)\n"
                                         "30 : Account Banned")
                              .arg(winePrefix())),
             qPrintable(log));
    QVERIFY(winePrefix().startsWith(_dataHome.path() + QStringLiteral("/Norvane/Tavren/")));
    QVERIFY(QFileInfo(winePrefix() + QStringLiteral("/drive_c")).isDir());
    QCOMPARE(stubClientArguments(sandbox),
             (QStringList{QStringLiteral("alice smith"), QStringLiteral("indirect13.conf"), password}));
    // The same directory, as Wine names it to a Windows program.
    QCOMPARE(stubClientDirectory(sandbox),
             QStringLiteral("Z:") + expectedClientDirectory(sandbox).replace(u'/', u'\\'));

    QVERIFY(!log.contains(QStringLiteral("s3cret")));
    QVERIFY(!anyFileHolds(winePrefix(), "s3cret"));
    QFile settings(sandbox.settingsFile());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(!settings.readAll().contains("s3cret"));
}

void GameClientWineTest::laterStartsUseIt()
{
    // A later start: Wine's server from the first one has ended.
    waitForWineServer();
    Sandbox sandbox;
    QElapsedTimer started;
    started.start();
    QString log;
    startClient(sandbox, 120000, log);
    if (QTest::currentTestFailed())
        return;
    qInfo("start through wine, prefix ready: %lld ms", started.elapsed());
    QVERIFY2(log.endsWith(QStringLiteral("\nStarting gameclient\n"
                                         "Error: Gameclient exited with errorcode: 30 (0x1E)\n"
                                         "30 : Account Banned")),
             qPrintable(log));
    QCOMPARE(stubClientArguments(sandbox).size(), 3);
}

void GameClientWineTest::missingWineIsReported()
{
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    Sandbox sandbox;
    QString log;
    startClient(sandbox, 10000, log);
    qputenv("PATH", path);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(log.endsWith(QStringLiteral("\nStarting gameclient\n"
                                         "Wine is needed to start the game client: no program called wine on the "
                                         "search path (Debian and Ubuntu: the package wine)")),
             qPrintable(log));
    QCOMPARE(stubClientArguments(sandbox), QStringList{});
}

QTEST_MAIN(GameClientWineTest)
#include "GameClientWine_test.moc"
