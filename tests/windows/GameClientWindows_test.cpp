// SPDX-License-Identifier: GPL-2.0-only
// The game client on Windows: started in its folder with login, server and
// password as three arguments, intact however they are spelt, and its exit
// code explained to the player, the client's own 1001-1003 among them.

#include "launcher/client/GameClient.h"
#include "launcher/core/WindowBridge.h"
#include "launcher/process/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Launcher;

namespace {

// Each data row launches a copy of the test program, put where the launcher looks for
// GameClient.exe, and lets waitThread report how it ended. Test and program talk through files in
// the client folder: exit-code.txt is written before the launch, arguments.txt is read after it.
// The window class keeps the reported lines and counts how often the start button is enabled, for
// comparison once waitThread has returned. startGameClient is handed no folder, so init makes the
// temporary installation current before a row and cleanup goes back.
class StatusLines : public WindowBridge {
public:
    void AddStatusText(const QString& text) override { lines << text; }
    void SetProgressBar(int) override {}
    void SetWorkingOnText(const QString&) override {}
    void SetProgressText(const QString&) override {}
    void SetAssetsVersionText(const QString&) override {}
    void SetGameclientVersionText(const QString&) override {}
    void ReloadNews(const QString&) override {}
    void EnableStartButton() override { ++enabled; }
    void DisplayEULA() override {}
    void ClearStatusText() override {}
    QStringList lines;
    int enabled = 0;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<cannot read>");
}

} // namespace

class GameClientWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsWithItsArgumentsAndExplainsItsEnd_data();
    void startsWithItsArgumentsAndExplainsItsEnd();

private:
    // One folder serves all rows, because QTest runs them on the same object. What a row leaves
    // behind is still there for the next.
    QTemporaryDir _installation;
    QString _previous;
};

void GameClientWindowsTest::init()
{
    QVERIFY(QDir(_installation.path()).mkpath(QStringLiteral("Code/Gameclient/win32/GameClient/Binary")));
    // QFile::copy does not overwrite, so the copy from the row before has to go first. On the
    // first row there is nothing to remove, hence the ignored result.
    QFile::remove(_installation.filePath(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe")));
    QVERIFY(
        QFile::copy(QFileInfo(QStringLiteral(TAVREN_TEST_PROGRAM)).absoluteFilePath(),
                    _installation.filePath(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"))));
    _previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_installation.path()));
}

void GameClientWindowsTest::cleanup()
{
    // This also runs after a failed row, so the next init resolves the test program's path from
    // the original directory again. Windows would not remove the temporary folder while it is the
    // current one.
    QDir::setCurrent(_previous);
}

void GameClientWindowsTest::startsWithItsArgumentsAndExplainsItsEnd_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("explained");
    QTest::newRow("normal end") << QStringLiteral("player") << QStringLiteral("secret") << 0
                                << QStringList{QStringLiteral("Gameclient exited normally (errorcode: 0)")};
    // Blanks force quoting, the inner quotes need escaping, and the last backslash must not
    // swallow the closing quote. 1001 is 3*256 + 14*16 + 9, hence 0x3E9.
    QTest::newRow("1001") << QStringLiteral("player one") << QStringLiteral("pa ss \"quoted\" \\") << 1001
                          << QStringList{QStringLiteral("Error: Gameclient exited with errorcode: 1001 (0x3E9)"),
                                         QStringLiteral("1001 : Could not initialize Ice (network proxies etc.)")};
    QTest::newRow("1002") << QStringLiteral("Jörð") << QStringLiteral("\\\\server\\share\\") << 1002
                          << QStringList{QStringLiteral("Error: Gameclient exited with errorcode: 1002 (0x3EA)"),
                                         QStringLiteral("1002 : Could not initialize data cache")};
    // The empty login must still arrive as an argument of its own: if it were dropped, the program
    // would see only two arguments and exit with 3 instead of 1003.
    QTest::newRow("1003") << QString() << QStringLiteral("\"") << 1003
                          << QStringList{QStringLiteral("Error: Gameclient exited with errorcode: 1003 (0x3EB)"),
                                         QStringLiteral("1003 : Could not encrypt password/account")};
    QTest::newRow("wrong password") << QStringLiteral("player") << QStringLiteral("x") << 10
                                    << QStringList{QStringLiteral("Error: Gameclient exited with errorcode: 10 (0xA)"),
                                                   QStringLiteral("10 : Wrong userId or password")};
}

void GameClientWindowsTest::startsWithItsArgumentsAndExplainsItsEnd()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    QFETCH(QStringList, explained);
    const QString clientFolder = _installation.filePath(QStringLiteral("Code/Gameclient/win32/GameClient"));
    QFile::remove(clientFolder + QStringLiteral("/exit-code.txt"));
    if (exitCode != 0) {
        // The file object ends with this block, which flushes and closes the file before the
        // client starts and reads it.
        QFile code(clientFolder + QStringLiteral("/exit-code.txt"));
        QVERIFY(code.open(QIODevice::WriteOnly));
        code.write(QByteArray::number(exitCode));
    }

    StatusLines window;
    const std::shared_ptr<ChildProcess> client = startGameClient(login, QStringLiteral("127.0.0.1"), password, {});
    waitThread(window, *client);
    QCOMPARE(window.lines, explained);
    QCOMPARE(window.enabled, 1);
    const QStringList recorded =
        QString::fromUtf8(readFile(clientFolder + QStringLiteral("/arguments.txt"))).split(u'\n');
    // The folder, three arguments and the empty piece after the last newline make five.
    QCOMPARE(recorded.size(), 5);
    QCOMPARE(QDir::fromNativeSeparators(recorded[0]).toLower(), QFileInfo(clientFolder).canonicalFilePath().toLower());
    QCOMPARE(recorded.mid(1, 3), (QStringList{login, QStringLiteral("127.0.0.1"), password}));
}

QTEST_GUILESS_MAIN(GameClientWindowsTest)
#include "GameClientWindows_test.moc"
