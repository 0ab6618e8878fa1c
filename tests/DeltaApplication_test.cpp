// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/DeltaApplication.h"

#include "launcher/core/PlatformError.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/StubPrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;
using namespace std::chrono_literals;

namespace {

// The expected window calls below have the form that operations() builds, the operation and its
// value joined by a colon, so whole runs can be compared as lists.
const QString deltaName = QStringLiteral("assets_42.delta");
const QString workingOn = QStringLiteral("SetWorkingOnText:Prepatching assets.q with delta-patch");
const QString running = QStringLiteral("SetProgressText:Running xdelta subprocess (please have patience)");
const QString prepatching = QStringLiteral("AddStatusText:Prepatching assets.q with delta-patch");
const QString finished = QStringLiteral("SetProgressText:xdelta subprocess finished");
const QString renaming = QStringLiteral("SetProgressText:Renaming assets.q.new to assets.q");
// This text and the two failure texts carry no operation name, because they are also compared with
// statusLines(). Tests that compare whole calls put "AddStatusText:" in front.
const QString succeeded = QStringLiteral("Prepatching successfull");
const QString deltaFailed = QStringLiteral("Applying delta to assets.q failed - doing full patch instead.");
const QString renameFailed =
    QStringLiteral("Renaming prepatched assets.q.new to assets.q failed - trying full patch instead.");
// The last call of each run that these tests compare in full: the progress text is set to nothing.
const QString emptied = QStringLiteral("SetProgressText:");

// The result is relative to the installation root. It can be passed to the sandbox or used as it
// is in a command run from that root.
QString archive(const QString& name)
{
    return QStringLiteral("q/PublicRelease/") + name;
}

// Keeps the order of the calls, so a comparison also fails when the right calls come in the wrong
// order.
QStringList operations(const RecordingWindow& window)
{
    QStringList result;
    for (const RecordingWindow::Call& call : window.calls())
        result << call.operation + QStringLiteral(":") + call.value;
    return result;
}

// A fixed seed gives the same bytes in every run. The array can start uninitialized because the
// loop sets each byte, to a value from 0 to 255.
QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A tool in the installation root, found before the real one on the search
// path. It records how it was called in the root, then runs body.
void installFakeTool(const Sandbox& sandbox, const QByteArray& body)
{
    // The tool runs in q/PublicRelease, two levels below the root, hence "../../". The recording
    // comes before body because body may exit or kill the shell.
    writeShellScript(sandbox.path(QStringLiteral("xdelta")),
                     recordCall("../../tool-arguments", "../../tool-directory") + body);
}

// Whether this process still holds a replaced archive open. The file system
// frees a removed file's blocks only when the last reference to it goes, so a
// reference kept would keep hundreds of megabytes of disk taken.
bool holdsReplacedArchive()
{
    std::error_code error;
    // Each entry is a link to what the descriptor refers to, and Linux adds " (deleted)" to the
    // target once the file has lost its name. If a link cannot be read, the path comes back empty
    // and matches nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Both parts are needed: the path alone would also match an archive that is open but still
        // in place, and the suffix alone would match any removed file.
        if (target.find("/q/PublicRelease/assets.q") != std::string::npos
            && target.find(" (deleted)") != std::string::npos)
            return true;
    }
    return false;
}

// Sets PATH for the lifetime of the object.
class SearchPath {
public:
    // The old value is read in the initializer, before the body overwrites it.
    explicit SearchPath(const QByteArray& path) : _previous(qgetenv("PATH")) { qputenv("PATH", path); }
    ~SearchPath() { qputenv("PATH", _previous); }
    // A copy would put the old PATH back when it is destroyed, while the original object still
    // needs its own setting.
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    QByteArray _previous;
};

} // namespace

// Most tests put an archive and a delta into a sandbox, install a script in place of xdelta and
// call runXdelta() with a recording window. They then compare two things: the calls the window
// received, in order, and the files left in the archive folder. One test runs the real tool, and
// one case has no tool at all. Failed runs must leave the old archive as it was, since a full
// patch has to start from it.
class DeltaApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void appliesTheDeltaWithTheRealTool()
    {
        Sandbox sandbox;
        // Without the real tool the test fails with this text; it is not skipped.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdelta")).isEmpty(), "xdelta is not installed");
        const QByteArray oldArchive = randomBytes(1, 300000);
        QByteArray newArchive = oldArchive;
        // 5000 bytes at offset 1000 give way to 7000, so everything behind them moves by 2000.
        // With the 20000 appended next, the new archive has 300000 + 2000 + 20000 = 322000 bytes.
        newArchive.replace(1000, 5000, randomBytes(2, 7000));
        newArchive.append(randomBytes(3, 20000));
        sandbox.write(QStringLiteral("old"), oldArchive);
        sandbox.write(QStringLiteral("new"), newArchive);
        // The folder has to exist before xdelta can write the delta into it.
        QDir().mkpath(sandbox.path(QStringLiteral("q/PublicRelease")));
        // 1 only says that the files differ.
        const int made = QProcess::execute(
            QStringLiteral("xdelta"),
            {QStringLiteral("delta"), QStringLiteral("old"), QStringLiteral("new"), archive(deltaName)});
        // QProcess::execute() returns a negative number when the program cannot be started or
        // crashes, and that is refused here as well.
        QVERIFY2(made == 0 || made == 1, qPrintable(QString::number(made)));
        sandbox.write(archive(QStringLiteral("assets.q")), oldArchive);

        RecordingWindow window;
        runXdelta(window, deltaName);

        // The list for a full success has seven calls; the line about renaming stands between the
        // end of the tool and the success message.
        QCOMPARE(operations(window),
                 (QStringList{workingOn, running, prepatching, finished, renaming,
                              QStringLiteral("AddStatusText:") + succeeded, emptied}));
        QVERIFY(sandbox.read(archive(QStringLiteral("assets.q"))) == newArchive);
        QVERIFY(!QFileInfo::exists(sandbox.path(archive(QStringLiteral("assets.q.new")))));
        // The new archive is moved into place, so its temporary name is gone, but the delta is not
        // removed.
        QVERIFY(QFileInfo::exists(sandbox.path(archive(deltaName))));
        // Asked repeatedly for a few seconds, because the last descriptor of the old archive may
        // be closed shortly after runXdelta() has returned.
        QTRY_VERIFY(!holdsReplacedArchive());
    }

    void reportsWhatTheToolLeft_data()
    {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<bool>("archiveIsDirectory");
        // A null array means that the file does not exist, which an empty array could not say
        // apart from an empty file.
        QTest::addColumn<QByteArray>("archiveBefore"); // null: none
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("archiveAfter");
        QTest::addColumn<QByteArray>("newAfter"); // null: none

        // The exit code decides, not the output: a complete-looking assets.q.new after exit 1 is
        // neither used nor removed.
        QTest::newRow("exit 1 with output left alone")
            << QByteArray("printf new > assets.q.new\nexit 1") << false << QByteArray("old") << deltaFailed
            << QByteArray("old") << QByteArray("new");
        QTest::newRow("exit 0 without output")
            << QByteArray("exit 0") << false << QByteArray("old") << deltaFailed << QByteArray("old") << QByteArray();
        // A tool ended by a signal has no exit code of its own, and its output counts as little as
        // after exit 1.
        QTest::newRow("killed with output")
            << QByteArray("printf new > assets.q.new\nkill -KILL $$") << false << QByteArray("old") << deltaFailed
            << QByteArray("old") << QByteArray("new");
        QTest::newRow("no archive before") << QByteArray("printf new > assets.q.new\nexit 0") << false << QByteArray()
                                           << succeeded << QByteArray("new") << QByteArray();
        QTest::newRow("archive replaced") << QByteArray("printf new > assets.q.new\nexit 0") << false
                                          << QByteArray("old") << succeeded << QByteArray("new") << QByteArray();
        // A file cannot be renamed over a directory. The tool's result is good here, so the
        // failure message is the one for renaming, and assets.q.new stays behind.
        QTest::newRow("directory in the archive's place")
            << QByteArray("printf new > assets.q.new\nexit 0") << true << QByteArray() << renameFailed << QByteArray()
            << QByteArray("new");
    }

    void reportsWhatTheToolLeft()
    {
        QFETCH(QByteArray, tool);
        QFETCH(bool, archiveIsDirectory);
        QFETCH(QByteArray, archiveBefore);
        QFETCH(QString, line);
        QFETCH(QByteArray, archiveAfter);
        QFETCH(QByteArray, newAfter);
        Sandbox sandbox;
        installFakeTool(sandbox, tool);
        sandbox.write(archive(deltaName), "delta");
        // Writing a file below assets.q makes assets.q itself a directory. Its content shows
        // afterwards whether the directory was left alone.
        if (archiveIsDirectory)
            sandbox.write(archive(QStringLiteral("assets.q/inside")), "kept");
        else if (!archiveBefore.isNull())
            sandbox.write(archive(QStringLiteral("assets.q")), archiveBefore);

        RecordingWindow window;
        runXdelta(window, deltaName);

        QStringList expected{workingOn, running, prepatching, finished};
        // Renaming is announced only after the tool's output was accepted. "exit 1" therefore
        // gives six calls, "archive replaced" seven, and the directory row also seven because its
        // rename is tried.
        if (line != deltaFailed)
            expected << renaming;
        expected << QStringLiteral("AddStatusText:") + line << emptied;
        QCOMPARE(operations(window), expected);

        // The file names are passed without a folder, since the tool is started inside the folder
        // that holds them. The delta comes first, then the old archive, then the output.
        QCOMPARE(
            recordedArguments(sandbox.path(QStringLiteral("tool-arguments"))),
            (QStringList{QStringLiteral("patch"), QStringLiteral("-V"), QStringLiteral("-m"), QStringLiteral("64M"),
                         deltaName, QStringLiteral("assets.q"), QStringLiteral("assets.q.new")}));
        QCOMPARE(QString::fromUtf8(sandbox.read(QStringLiteral("tool-directory"))).trimmed(),
                 QFileInfo(sandbox.path(QStringLiteral("q/PublicRelease"))).canonicalFilePath());

        if (archiveIsDirectory)
            QCOMPARE(sandbox.read(archive(QStringLiteral("assets.q/inside"))), QByteArray("kept"));
        else
            QCOMPARE(sandbox.read(archive(QStringLiteral("assets.q"))), archiveAfter);
        // The file must exist exactly when the row expects content for it, so a leftover file
        // fails the test just as a missing one does.
        QCOMPARE(QFileInfo::exists(sandbox.path(archive(QStringLiteral("assets.q.new")))), !newAfter.isNull());
        if (!newAfter.isNull())
            QCOMPARE(sandbox.read(archive(QStringLiteral("assets.q.new"))), newAfter);
        QCOMPARE(sandbox.read(archive(deltaName)), QByteArray("delta"));
        QTRY_VERIFY(!holdsReplacedArchive());
    }

    // A tool that cannot be started, waited for or stopped is a failed delta
    // like any other: the full patch that follows is what can repair it.
    void toolOutOfReachIsAFailedDelta_data()
    {
        QTest::addColumn<QByteArray>("tool"); // null: none in the installation or on the search path
        // An hour is far beyond what a script that ends by itself needs, so in those rows the
        // limit plays no part. Only the sleeping tool runs into its 300 ms.
        QTest::addColumn<int>("limit"); // milliseconds
        QTest::addColumn<QString>("error"); // how the error line starts; empty: the start error

        // The expected error stays empty here because it contains the sandbox's path, which the
        // test fills in once the sandbox exists.
        QTest::newRow("not installed") << QByteArray() << 3600000 << QString();
        // With SIGCHLD ignored the system reaps the tool itself and waiting for
        // it fails, as when some library in the process has done that.
        QTest::newRow("cannot be waited for") << QByteArray("printf new > assets.q.new\nexit 0") << 3600000
                                              << QStringLiteral("ProcessError: Cannot wait for '");
        // The path of sleep is absolute because the test points PATH at a folder without programs.
        // exec keeps the process id that was just written to tool.pid.
        QTest::newRow("cannot be stopped") << QByteArray("echo $$ > ../../tool.pid\nexec /bin/sleep 30") << 300
                                           << QStringLiteral("ProcessError: Cannot wait for '");
    }

    void toolOutOfReachIsAFailedDelta()
    {
        QFETCH(QByteArray, tool);
        QFETCH(int, limit);
        QFETCH(QString, error);
        Sandbox sandbox;
        sandbox.write(archive(QStringLiteral("assets.q")), "old");
        sandbox.write(archive(deltaName), "delta");
        // With no tool in the root either, nothing called xdelta can be found. The object lives
        // until the test returns, so PATH is put back on a failed check too.
        const SearchPath nowhere(QFile::encodeName(sandbox.path(QStringLiteral("empty"))));
        struct sigaction previous {};
        struct sigaction reapedBySystem {};
        reapedBySystem.sa_handler = SIG_IGN;
        // The message names the tool in the installation root and the archive folder, both as
        // absolute paths.
        if (tool.isNull()) {
            error = QStringLiteral("ProcessError: Cannot start '%1' in '%2': No such file or directory")
                        .arg(QDir::current().absoluteFilePath(QStringLiteral("xdelta")),
                             QDir::current().absoluteFilePath(QStringLiteral("q/PublicRelease")));
        } else {
            installFakeTool(sandbox, tool);
            // Set after the script has been installed and taken back directly after the run, so
            // that only runXdelta() works with SIGCHLD ignored.
            QCOMPARE(::sigaction(SIGCHLD, &reapedBySystem, &previous), 0);
        }

        RecordingWindow window;
        runXdelta(window, deltaName, std::chrono::milliseconds(limit));
        if (!tool.isNull())
            QCOMPARE(::sigaction(SIGCHLD, &previous, nullptr), 0);

        const QStringList calls = operations(window);
        // The error line stands where a finished tool would have been reported, followed by the
        // failure message and the emptied progress text, so there are six calls here too.
        QCOMPARE(calls.size(), 6);
        QCOMPARE(calls.mid(0, 3), (QStringList{workingOn, running, prepatching}));
        // For a failed wait, only the start of the line is compared, up to the quote before the
        // tool's path.
        QVERIFY2(calls[3].startsWith(QStringLiteral("AddStatusText:") + error), qPrintable(calls[3]));
        QCOMPARE(calls.mid(4), (QStringList{QStringLiteral("AddStatusText:") + deltaFailed, emptied}));
        QCOMPARE(sandbox.read(archive(QStringLiteral("assets.q"))), QByteArray("old"));
        QCOMPARE(sandbox.read(archive(deltaName)), QByteArray("delta"));
        // A runaway tool was stopped all the same.
        const QByteArray pid = sandbox.read(QStringLiteral("tool.pid")).trimmed();
        // Only the sleeping tool writes this file; in the other rows the content is empty and
        // there is no process to look for.
        if (!pid.isEmpty())
            QVERIFY(::kill(pid_t(pid.toInt()), 0) != 0);
    }

    void runawayToolIsStopped()
    {
        Sandbox sandbox;
        // Because of exec the recorded id is that of sleep itself, so the check below is about the
        // process that would have run on.
        installFakeTool(sandbox, "echo $$ > ../../tool.pid\nexec sleep 30");
        sandbox.write(archive(QStringLiteral("assets.q")), "old");
        RecordingWindow window;
        // The limit also has to leave the script enough time to write its id before it is stopped.
        runXdelta(window, deltaName, 500ms);

        // A tool stopped at the limit still counts as finished and gives no error line, unlike one
        // that cannot be waited for. Only the failure message tells the two outcomes of a tool run
        // apart.
        QCOMPARE(operations(window),
                 (QStringList{workingOn, running, prepatching, finished, QStringLiteral("AddStatusText:") + deltaFailed,
                              emptied}));
        bool numeric = false;
        const pid_t pid = pid_t(sandbox.read(QStringLiteral("tool.pid")).trimmed().toInt(&numeric));
        // toInt() gives 0 for unreadable text, and kill(0, 0) asks about the test's own process
        // group, so the next check would not be about the tool.
        QVERIFY(numeric && pid > 0);
        // Killed and reaped: no such process is left.
        QVERIFY(::kill(pid, 0) != 0);
        QCOMPARE(sandbox.read(archive(QStringLiteral("assets.q"))), QByteArray("old"));
    }

    // The archive's folder replaced by a link to a folder outside the
    // installation, before the run or while the tool runs: nothing outside is
    // read, written or replaced.
    void linkInTheArchiveFolderIsNeverFollowed_data()
    {
        QTest::addColumn<bool>("whileRunning");
        QTest::newRow("link before the run") << false;
        QTest::newRow("link swapped in while the tool runs") << true;
    }

    void linkInTheArchiveFolderIsNeverFollowed()
    {
        QFETCH(bool, whileRunning);
        Sandbox sandbox;
        QTemporaryDir outside;
        // The outside files have the same names as those in the archive folder but different
        // content, so following the link would change or use something that can be recognised.
        writeFileBelow(outside.path(), QStringLiteral("assets.q"), "outside");
        writeFileBelow(outside.path(), QStringLiteral("assets.q.new"), "outside new");
        sandbox.write(archive(QStringLiteral("assets.q")), "old");
        sandbox.write(archive(deltaName), "delta");
        // The command runs after the folder was moved. The shell's working directory moves along
        // to q/Moved, so "../PublicRelease" is the free name q/PublicRelease, where the link is
        // made.
        const QByteArray link = "ln -s '" + QFile::encodeName(outside.path()) + "' ../PublicRelease\n";
        if (whileRunning) {
            // The output is written before the swap and so moves along with the folder. The tool
            // then ends normally, which leaves the rename to be done while the link is already in
            // place.
            installFakeTool(sandbox, "printf new > assets.q.new\nmv ../PublicRelease ../Moved\n" + link + "exit 0");
        } else {
            installFakeTool(sandbox, "printf new > assets.q.new\nexit 0");
            // Builds by hand what the script does in the other case: the real folder becomes
            // q/Moved and the link takes its name.
            QVERIFY(QDir(sandbox.path(QStringLiteral("q")))
                        .rename(QStringLiteral("PublicRelease"), QStringLiteral("Moved")));
            QVERIFY(QFile::link(outside.path(), sandbox.path(QStringLiteral("q/PublicRelease"))));
        }
        RecordingWindow window;
        runXdelta(window, deltaName);

        // Both outside files must still have their content: assets.q shows that nothing was
        // renamed onto it, assets.q.new that it was not taken as the tool's output.
        QFile outsideArchive(outside.filePath(QStringLiteral("assets.q")));
        QVERIFY(outsideArchive.open(QIODevice::ReadOnly));
        QCOMPARE(outsideArchive.readAll(), QByteArray("outside"));
        QFile outsideResult(outside.filePath(QStringLiteral("assets.q.new")));
        QVERIFY(outsideResult.open(QIODevice::ReadOnly));
        QCOMPARE(outsideResult.readAll(), QByteArray("outside new"));
        const QStringList lines = window.statusLines();
        if (whileRunning) {
            // The tool worked, and its result replaced the archive, in the
            // folder that was opened.
            QCOMPARE(lines.last(), succeeded);
            QCOMPARE(sandbox.read(QStringLiteral("q/Moved/assets.q")), QByteArray("new"));
        } else {
            // The link is refused before the tool is started, so there is no record of a call and
            // the old archive stays in the moved folder.
            QCOMPARE(lines.last(), deltaFailed);
            QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("tool-arguments"))));
            QCOMPARE(sandbox.read(QStringLiteral("q/Moved/assets.q")), QByteArray("old"));
        }
    }

    // A launcher killed while the tool runs takes the tool with it: it must
    // not go on writing the archive while the next launcher patches it.
    void toolEndsWithTheLauncher()
    {
        Sandbox sandbox;
        installFakeTool(sandbox, "echo $$ > ../../tool.pid\nexec sleep 30");
        sandbox.write(archive(QStringLiteral("assets.q")), "old");
        sandbox.write(archive(deltaName), "delta");
        // The forked process plays the launcher and stays in runXdelta() while the tool sleeps.
        // Should that call return, _exit() leaves without running destructors for the objects it
        // shares with the test by copy.
        const pid_t launcher = ::fork();
        QVERIFY(launcher >= 0);
        if (launcher == 0) {
            RecordingWindow window;
            runXdelta(window, deltaName);
            ::_exit(0);
        }
        // The newline is written after the number, so waiting for it makes sure that the id is
        // complete and that the tool is running.
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.read(QStringLiteral("tool.pid")).endsWith('\n'), 10000);
        const pid_t tool = pid_t(sandbox.read(QStringLiteral("tool.pid")).trimmed().toInt());
        QVERIFY(tool > 0);
        // SIGKILL cannot be caught, so the launcher gets no chance to stop the tool itself; this
        // has to be arranged by the time the tool starts.
        QCOMPARE(::kill(launcher, SIGKILL), 0);
        int status = 0;
        QCOMPARE(::waitpid(launcher, &status, 0), launcher);
        // Gone, or a zombie waiting for whoever inherited it.
        const auto ended = [tool] {
            // The state letter follows the program name, which stands in brackets and may itself
            // contain brackets or spaces, hence the search for the last ')'. In "812 (sleep) Z 1"
            // that is at 10, and 10 + 2 is the position of 'Z'.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(tool));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            // If the process goes away after the file was opened, the line may be empty. The
            // result is then false, and the next try finds no file.
            const QByteArray line = stat.readAll();
            return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
        };
        // processes that are zombies still answer kill(pid, 0), so the state is read here. This
        // test is not the tool's parent and cannot reap it.
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 5000);
    }

    void refusesUnsafeDeltaNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent directory") << QStringLiteral("../assets_1.delta");
        QTest::newRow("dots only") << QStringLiteral("..");
        QTest::newRow("subdirectory") << QStringLiteral("sub/assets_1.delta");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("backslash") << QStringLiteral("..\\assets_1.delta");
        // The name becomes an argument of the tool, which would read a leading '-' as an option
        // instead of a file.
        QTest::newRow("option") << QStringLiteral("-n");
        // The name is one argument, so it would not be split on its way to the tool; names with
        // white space are refused all the same.
        QTest::newRow("second word") << QStringLiteral("assets_1.delta /tmp/elsewhere");
        QTest::newRow("tab") << QStringLiteral("assets_1.delta\t-n");
        QTest::newRow("empty") << QString();
    }

    void refusesUnsafeDeltaNames()
    {
        QFETCH(QString, name);
        Sandbox sandbox;
        // The script would succeed and leave a record if it were started, so the missing record
        // shows that the name was refused first.
        installFakeTool(sandbox, "exit 0");
        sandbox.write(archive(QStringLiteral("assets.q")), "old");
        RecordingWindow window;
        runXdelta(window, name);

        // Five calls: a refused name gives neither the line for a finished tool nor an error line,
        // only the usual failure message.
        QCOMPARE(
            operations(window),
            (QStringList{workingOn, running, prepatching, QStringLiteral("AddStatusText:") + deltaFailed, emptied}));
        QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("tool-arguments"))));
        QCOMPARE(sandbox.read(archive(QStringLiteral("assets.q"))), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(DeltaApplicationTest)
#include "DeltaApplication_test.moc"
