// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/client/GameClient.h"
#include "launcher/client/WindowsProgram.h"

#include "launcher/core/BackgroundThread.h"
#include "launcher/core/PlatformError.h"
#include "launcher/process/ChildProcess.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/StubPrograms.h"

#include <QTest>
#include <QtEndian>

#include <limits>

#include <sys/wait.h>

using namespace Launcher;
using namespace Launcher::Testing;
using namespace std::chrono_literals;

namespace {

// Checks how the game client is started, watched and reported on, without a real window.
// startGameClient launches a stub script from a Sandbox, waitThread waits for that process and
// reports to a RecordingWindow, and the cases compare the recorded calls. A stub has to be
// installed before the start, and its script text decides how the client ends. The remaining cases
// test the recognition of Windows programs from file bytes and the texts for exit codes, where a
// nonzero code without an entry of its own gets the line below.
const QString unlistedLine = QStringLiteral(
    "Unknown error. For more info see logfile: <Tavren-install-dir>\\Code\\GameClient\\win32\\GameClient\\client.log");

// Flattens the calls to "operation:value" strings, so that one comparison checks names, values and
// order together. A call without a value keeps its colon, as in "EnableStartButton:".
QStringList operations(const RecordingWindow& window)
{
    QStringList result;
    for (const RecordingWindow::Call& call : window.calls())
        result << call.operation + QStringLiteral(":") + call.value;
    return result;
}

} // namespace

class GameClientTest : public QObject {
    Q_OBJECT

private slots:
    void handsOverTheThreeValuesUnaltered_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("alice") << QStringLiteral("TavrenTheGame.conf")
                               << QStringLiteral("s3cret");
        // Empty values must still arrive as three arguments. Dropping one would shift those after
        // it into the wrong place.
        QTest::newRow("all empty") << QString() << QString() << QString();
        QTest::newRow("empty login") << QString() << QStringLiteral("indirectgs1.conf") << QStringLiteral("pw");
        // Quotes, outer blanks and a backslash before a quote are what gets lost when arguments
        // are joined into one command line and split again.
        QTest::newRow("quotes and spaces") << QStringLiteral(" bob \"the\" builder ")
                                           << QStringLiteral("my server.conf") << QStringLiteral("pa\" \"ss\\\"");
        // Were a shell to see these, $USER would be expanded and "exit 3" could run. The case
        // expects exit code 0 and the literal text.
        QTest::newRow("shell characters")
            << QStringLiteral("$USER") << QStringLiteral("`id`;x") << QStringLiteral("*' && exit 3 #");
        // These take several bytes in UTF-8: two for "ü", three for "€".
        QTest::newRow("non-ASCII") << QStringLiteral("Jürgen") << QStringLiteral("süd.conf")
                                   << QStringLiteral("pässwörd€");
    }

    void handsOverTheThreeValuesUnaltered()
    {
        QFETCH(QString, login);
        QFETCH(QString, server);
        QFETCH(QString, password);
        Sandbox sandbox;
        installStubClient(sandbox, "exit 0");

        const std::shared_ptr<ChildProcess> client = startGameClient(login, server, password, {});
        const std::optional<ExitStatus> status = client->wait(10s);
        // The status is empty if the client has not ended in time, so it is checked before it is
        // dereferenced.
        QVERIFY(status);
        QCOMPARE(status->code, 0);
        QCOMPARE(stubClientArguments(sandbox), (QStringList{login, server, password}));
        // The client has to run in its own directory, whatever the directory of the launcher is.
        QCOMPARE(stubClientDirectory(sandbox), expectedClientDirectory(sandbox));
    }

    // Each row pairs the end of the stub script with the status lines expected for it. Exit 0
    // gives a single line, while other endings add a second one that explains the code.
    void reportsHowTheClientEnded_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("exit 0") << QByteArray("exit 0")
                                << QStringList{QStringLiteral("Gameclient exited normally (errorcode: 0)")};
        QTest::newRow("exit 1") << QByteArray(
            "exit 1") << QStringList{QStringLiteral("Error: Gameclient exited with errorcode: 1 (0x1)"), unlistedLine};
        QTest::newRow("exit 30") << QByteArray("exit 30")
                                 << QStringList{QStringLiteral("Error: Gameclient exited with errorcode: 30 (0x1E)"),
                                                QStringLiteral("30 : Account Banned")};
        // $$ is the shell's own process id, so the client itself dies from the signal. Signal 11
        // is reported as code -11, and its hexadecimal form is the 32-bit two's complement:
        // 0x100000000 - 11 = 0xFFFFFFF5.
        QTest::newRow("SIGSEGV") << QByteArray("kill -SEGV $$")
                                 << QStringList{
                                        QStringLiteral("Error: Gameclient exited with errorcode: -11 (0xFFFFFFF5)"),
                                        unlistedLine};
    }

    void reportsHowTheClientEnded()
    {
        QFETCH(QByteArray, ending);
        QFETCH(QStringList, lines);
        Sandbox sandbox;
        installStubClient(sandbox, ending);
        RecordingWindow window;

        const std::shared_ptr<ChildProcess> client =
            startGameClient(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), {});
        // Called directly on the test's thread, it returns only after the client has ended, so the
        // calls can be compared at once without polling.
        waitThread(window, *client);

        // The order is part of what is tested: the progress text is set while the client runs and
        // cleared when it ends, and only then do the status lines follow.
        QStringList expected{QStringLiteral("SetProgressText:Running gameclient subprocess..."),
                             QStringLiteral("SetProgressText:")};
        for (const QString& line : lines)
            expected << QStringLiteral("AddStatusText:") + line;
        // The button is enabled last, so whoever sees it come back finds the status lines already
        // written.
        expected << QStringLiteral("EnableStartButton:");
        QCOMPARE(operations(window), expected);
    }

    void watchesOnItsOwnThreadUntilTheClientEnds()
    {
        Sandbox sandbox;
        // The stub loops until a file named "release" appears in its directory, which lets the
        // test decide when the client ends instead of relying on timing.
        installStubClient(sandbox, "while [ ! -e release ]; do sleep 0.01; done\nexit 2");
        RecordingWindow window;
        const std::shared_ptr<ChildProcess> client =
            startGameClient(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), {});
        // The thread holds its own share of the client, so the process object lives as long as the
        // watcher needs it. The window is captured by reference and has to outlive the thread.
        BackgroundThread watcher([&window, client] { waitThread(window, *client); });
        watcher.start();

        // Waits until the watcher has made its first report. Before that, the checks below would
        // pass without proving that it is watching.
        QTRY_COMPARE(window.last(QStringLiteral("SetProgressText")),
                     QStringLiteral("Running gameclient subprocess..."));
        // Gives a watcher that wrongly returns early time to show it, by ending or by reporting a
        // status.
        QTest::qWait(100);
        QVERIFY(watcher.isAlive());
        QCOMPARE(window.count(QStringLiteral("AddStatusText")), 0);
        QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 0);

        // Written to the client's working directory, where the stub looks for the relative name.
        sandbox.write(QStringLiteral("Code/Gameclient/win32/GameClient/release"), {});
        // Once the thread has finished no further calls can arrive, so the counts below are final.
        QVERIFY(watcher.waitForFinished(10s));
        QCOMPARE(window.last(QStringLiteral("SetProgressText")), QString());
        QCOMPARE(window.statusLines(),
                 (QStringList{QStringLiteral("Error: Gameclient exited with errorcode: 2 (0x2)"),
                              QStringLiteral("2 : Unable to locate assets.q")}));
        QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
    }

    void missingClientIsAPlatformErrorWithoutThePassword()
    {
        // The sandbox is left without a client, so startGameClient has to throw instead of
        // returning a process.
        Sandbox sandbox;
        try {
            startGameClient(QStringLiteral("alice"), QStringLiteral("TavrenTheGame.conf"), QStringLiteral("hunter2"),
                            {});
            // Reached only if nothing was thrown. Without it the case would pass when the start
            // wrongly succeeds.
            QFAIL("started");
        } catch (const PlatformError& error) {
            QCOMPARE(error.kind(), QStringLiteral("ProcessError"));
            // Joins the error with its causes, so the checks hold whichever level of the chain
            // names the program, the directory or the system's reason.
            const QString description = describeWithCauses(error).join(u'\n');
            QVERIFY2(description.contains(QStringLiteral("Binary/GameClient.exe")), qPrintable(description));
            QVERIFY2(description.contains(sandbox.path(QStringLiteral("Code/Gameclient/win32/GameClient"))),
                     qPrintable(description));
            QVERIFY2(description.contains(QStringLiteral("No such file or directory")), qPrintable(description));
            // The password was one of the arguments of the failed start, so an error text that
            // listed the arguments would reveal it.
            QVERIFY(!description.contains(QStringLiteral("hunter2")));
        }
    }

    void clientThatCannotBeWatchedIsReported()
    {
        Sandbox sandbox;
        installStubClient(sandbox, "exit 3");
        RecordingWindow window;
        const std::shared_ptr<ChildProcess> client =
            startGameClient(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), {});
        // Someone else reaps the client first: its exit code is lost to us.
        QCOMPARE(::waitpid(pid_t(client->processId()), nullptr, 0), pid_t(client->processId()));

        // The client is already reaped here, so waiting for it fails. waitThread has to turn that
        // failure into status lines, not let the exception out, which would end the whole program
        // on a real thread.
        waitThread(window, *client);
        const QStringList lines = window.statusLines();
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.first().startsWith(QStringLiteral("ProcessError: Cannot wait for 'Binary/GameClient.exe'")),
                 qPrintable(lines.first()));
        // Even when the exit code is lost the button comes back, exactly once. Otherwise the
        // player could not start again.
        QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
    }

    void closedWindowEndsTheWatcherQuietly()
    {
        Sandbox sandbox;
        installStubClient(sandbox, "exit 0");
        RecordingWindow window;
        // The hook throws at the call that clears the progress text, which comes after the client
        // has ended. The earlier call has the text "Running gameclient subprocess..." and passes,
        // so the window closes in the middle of the report.
        window.onCall = [](const RecordingWindow::Call& call) {
            if (call.operation == QStringLiteral("SetProgressText") && call.value.isEmpty())
                throw WindowClosed{};
        };
        const std::shared_ptr<ChildProcess> client =
            startGameClient(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), {});
        // Has to return normally: WindowClosed ends the watcher and must not get out of it.
        waitThread(window, *client);
        // Nothing may be sent to the window after it has closed.
        QCOMPARE(window.count(QStringLiteral("AddStatusText")), 0);
        QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 0);
    }

    void recognisesWindowsPrograms_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("windows");
        // A DOS header whose e_lfanew (at 0x3C) says where the PE header is.
        const auto dosHeader = [](quint32 peOffset) {
            // The header is 0x40 bytes long and the offset fills its last four, 0x3C to 0x3F. The
            // format stores it in little-endian order, so it is written that way on every host.
            QByteArray header("MZ");
            header.resize(0x40, '\0');
            qToLittleEndian(peOffset, header.data() + 0x3C);
            return header;
        };
        // The 0x40 header bytes and 0x40 filler bytes put the signature at 0x80, just where the
        // offset points. The length 4 is given because the signature contains NUL bytes, at which
        // the text would otherwise end.
        QTest::newRow("PE program") << dosHeader(0x80) + QByteArray(0x40, '\x90') + QByteArray("PE\0\0", 4) << true;
        QTest::newRow("PE header right after the DOS header")
            << dosHeader(0x40) + QByteArray("PE\0\0\x64\x86", 6) << true;
        // The offset is valid here, so only the signature's letters tell this file from a PE
        // program.
        QTest::newRow("DOS program without a PE header") << dosHeader(0x40) + QByteArray("NE\0\0", 4) << false;
        // The file has 0x44 bytes, so offset 0x1000 lies beyond its end. The signature is present,
        // but not at the place the header names.
        QTest::newRow("PE offset past the end") << dosHeader(0x1000) + QByteArray("PE\0\0", 4) << false;
        // Adding the signature's four bytes to this offset in 32-bit arithmetic would wrap round
        // to 3 and seem to lie inside the file.
        QTest::newRow("PE offset at the top of the range") << dosHeader(0xFFFFFFFF) << false;
        // Only two of the offset's four bytes are left, so it cannot be read.
        QTest::newRow("cut inside the DOS header") << dosHeader(0x40).left(0x3E) << false;
        // The offset is right, but the file ends after two of the signature's four bytes.
        QTest::newRow("cut inside the PE signature") << dosHeader(0x40) + QByteArray("PE", 2) << false;
        QTest::newRow("shell script") << QByteArray("#!/bin/sh\nexit 0\n") << false;
        // The literal is split after \x7f because the E that follows would be read as another
        // hexadecimal digit. The padding makes the file 71 bytes, longer than a DOS header, so its
        // length alone does not rule it out.
        QTest::newRow("ELF program") << QByteArray("\x7f"
                                                   "ELF\x02\x01\x01")
                + QByteArray(64, '\0')
                                     << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void recognisesWindowsPrograms()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, windows);
        Sandbox sandbox;
        sandbox.write(QStringLiteral("GameClient.exe"), content);
        QCOMPARE(isWindowsProgram(sandbox.path(QStringLiteral("GameClient.exe"))), windows);
        // A file that cannot be found counts as no Windows program; it is not an error.
        QVERIFY(!isWindowsProgram(sandbox.path(QStringLiteral("missing.exe"))));
    }

    void exitCodeTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("line");
        // Adds the fixed beginning that the summaries of all nonzero codes share, so the rows give
        // only the decimal and hexadecimal forms.
        const auto error = [](const char* text) {
            return QStringLiteral("Error: Gameclient exited with errorcode: ") + QLatin1String(text);
        };
        // The null string in the last column means that no second line is expected. Success is the
        // only row with it.
        QTest::newRow("0") << 0 << QStringLiteral("Gameclient exited normally (errorcode: 0)") << QString();
        QTest::newRow("2") << 2 << error("2 (0x2)") << QStringLiteral("2 : Unable to locate assets.q");
        QTest::newRow("3") << 3 << error("3 (0x3)") << QStringLiteral("3 : Client error");
        QTest::newRow("5") << 5 << error("5 (0x5)") << QStringLiteral("5 : Could not connect to server");
        QTest::newRow("10") << 10 << error("10 (0xA)") << QStringLiteral("10 : Wrong userId or password");
        QTest::newRow("20") << 20 << error("20 (0x14)") << QStringLiteral("20 : Account not activated");
        QTest::newRow("30") << 30 << error("30 (0x1E)") << QStringLiteral("30 : Account Banned");
        QTest::newRow("40") << 40 << error("40 (0x28)") << QStringLiteral("40 : Account already logged in");
        QTest::newRow("50") << 50 << error("50 (0x32)") << QStringLiteral("50 : Too many accounts currently logged in");
        QTest::newRow("60") << 60 << error("60 (0x3C)")
                            << QStringLiteral("60 : Too many users trying to connect at once");
        QTest::newRow("1001") << 1001 << error("1001 (0x3E9)")
                              << QStringLiteral("1001 : Could not initialize Ice (network proxies etc.)");
        QTest::newRow("1002") << 1002 << error("1002 (0x3EA)")
                              << QStringLiteral("1002 : Could not initialize data cache");
        QTest::newRow("1003") << 1003 << error("1003 (0x3EB)")
                              << QStringLiteral("1003 : Could not encrypt password/account");
        // From here on come codes without an entry. Several sit right beside a listed one, such as
        // 4, 61, 1000 and 1004, so a lookup by range or by nearest code would fail.
        QTest::newRow("1") << 1 << error("1 (0x1)") << unlistedLine;
        QTest::newRow("4") << 4 << error("4 (0x4)") << unlistedLine;
        QTest::newRow("61") << 61 << error("61 (0x3D)") << unlistedLine;
        QTest::newRow("255") << 255 << error("255 (0xFF)") << unlistedLine;
        QTest::newRow("1000") << 1000 << error("1000 (0x3E8)") << unlistedLine;
        QTest::newRow("1004") << 1004 << error("1004 (0x3EC)") << unlistedLine;
        QTest::newRow("-1") << -1 << error("-1 (0xFFFFFFFF)") << unlistedLine;
        QTest::newRow("-2") << -2 << error("-2 (0xFFFFFFFE)") << unlistedLine;
        // The listed code 1002 with its sign changed: it must not find that entry. In hexadecimal
        // it is 0x100000000 - 0x3EA = 0xFFFFFC16.
        QTest::newRow("-1002") << -1002 << error("-1002 (0xFFFFFC16)") << unlistedLine;
        // This value has no positive counterpart in an int, so code that negates it to print it
        // would overflow.
        QTest::newRow("INT_MIN") << std::numeric_limits<int>::min() << error("-2147483648 (0x80000000)")
                                 << unlistedLine;
        QTest::newRow("INT_MAX") << std::numeric_limits<int>::max() << error("2147483647 (0x7FFFFFFF)") << unlistedLine;
    }

    void exitCodeTable()
    {
        QFETCH(int, code);
        QFETCH(QString, summary);
        QFETCH(QString, line);
        QCOMPARE(exitSummaryLine(code), summary);
        const std::optional<QString> tableLine = exitCodeLine(code);
        // Compares whether a line exists before comparing its text. Only a null string means none,
        // so an empty but non-null one would still demand a line.
        QCOMPARE(tableLine.has_value(), !line.isNull());
        if (tableLine)
            QCOMPARE(*tableLine, line);
    }
};

// Creates a QCoreApplication only: the cases need an event loop for their timed waits, but no
// widgets and no display.
QTEST_GUILESS_MAIN(GameClientTest)
#include "GameClient_test.moc"
