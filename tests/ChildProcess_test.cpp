// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/process/ChildProcess.h"

#include "launcher/core/PlatformError.h"
#include "support/Sandbox.h"
#include "support/StubPrograms.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;
using namespace std::chrono_literals;

namespace {

// Starts a script written into the sandbox's "work" directory, by a name
// relative to that directory.
std::shared_ptr<ChildProcess> startScript(const Sandbox& sandbox, const QByteArray& body,
                                          const QStringList& arguments = {})
{
    // The script is written at work/bin/tool but started as bin/tool, so it is found only when the
    // lookup begins in the child's directory. Each call writes the same path, so a test that runs
    // two scripts in one sandbox waits for the first before starting the second.
    writeShellScript(sandbox.path(QStringLiteral("work/bin/tool")), body);
    return ChildProcess::start(QStringLiteral("bin/tool"), arguments, sandbox.path(QStringLiteral("work")));
}

// Blocks until the sandbox holds `name`, then ends with `code`.
QByteArray waitForFileThenExit(const char* name, int code)
{
    // The name is resolved from the child's directory, so "../go" is a file beside work. The loop
    // looks again every 10 ms, which lets a test decide when the child ends.
    return QByteArray("while [ ! -e ") + name + " ]; do sleep 0.01; done\nexit " + QByteArray::number(code);
}

// Signal 0 is not delivered; kill() only checks that the process could be signalled. A zombie
// still passes this check, so false after a child's end also shows that it was reaped.
bool processExists(long long pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

// Each test starts a small shell script through ChildProcess and lets its exit code, its signal or
// the files it writes tell what the child saw. A failed QVERIFY or QCOMPARE returns from the test
// at once, so tests that change signal settings or must stop a process by hand clean up before
// their final checks.
class ChildProcessTest : public QObject {
    Q_OBJECT

private slots:
    void passesArgumentsAsTheyAreWithoutShell()
    {
        Sandbox sandbox;
        // Each argument breaks in its own way if a shell or a joined command line comes between:
        // the empty one vanishes, the spaced one splits, and the fourth is expanded and ends the
        // shell with 9. The last one checks the conversion of non-ASCII text to bytes.
        const QStringList arguments{QStringLiteral(""),
                                    QStringLiteral("two words"),
                                    QStringLiteral("\"quoted\""),
                                    QStringLiteral("$HOME `id` *; exit 9"),
                                    QStringLiteral("line\nbreak"),
                                    QStringLiteral("Jürgen")};
        const auto child = startScript(sandbox, recordCall("arguments", "directory"), arguments);
        const std::optional<ExitStatus> status = child->wait();
        // An empty result must stop the test here, before status is dereferenced below.
        QVERIFY(status);
        QCOMPARE(status->code, 0);

        QCOMPARE(recordedArguments(sandbox.path(QStringLiteral("work/arguments"))), arguments);
        // The relative program was found from the working directory, and the
        // child ran there.
        QCOMPARE(QString::fromUtf8(sandbox.read(QStringLiteral("work/directory"))).trimmed(),
                 QFileInfo(sandbox.path(QStringLiteral("work"))).canonicalFilePath());
    }

    // Settings given for the child replace or join the launcher's environment;
    // the rest is inherited, and the launcher's own stays as it was.
    void environmentForTheChildOnly()
    {
        Sandbox sandbox;
        qputenv("TAVREN_TEST_REPLACED", "launcher's");
        qputenv("TAVREN_TEST_INHERITED", "inherited");
        // The fourth printed line counts the entries with the replaced name that env lists, so a
        // second entry that got as far as env would show as 2.
        writeShellScript(sandbox.path(QStringLiteral("work/bin/tool")),
                         "printf '%s\\n' \"$TAVREN_TEST_REPLACED\" \"$TAVREN_TEST_ADDED\" \"$TAVREN_TEST_INHERITED\" "
                         "\"$(env | grep -c '^TAVREN_TEST_REPLACED=')\" > environment");
        // The name ends at the first '='. "TAVREN_TEST_ADDED=a=b c" therefore has to arrive with
        // the value "a=b c", its second '=' and its space kept.
        const auto child = ChildProcess::start(
            QStringLiteral("bin/tool"), {}, sandbox.path(QStringLiteral("work")),
            {QStringLiteral("TAVREN_TEST_REPLACED=child's"), QStringLiteral("TAVREN_TEST_ADDED=a=b c")});
        const std::optional<ExitStatus> status = child->wait(10s);
        QVERIFY(status);
        QCOMPARE(status->code, 0);
        QCOMPARE(sandbox.read(QStringLiteral("work/environment")), QByteArray("child's\na=b c\ninherited\n1\n"));
        QCOMPARE(qgetenv("TAVREN_TEST_REPLACED"), QByteArray("launcher's"));
        QVERIFY(!qEnvironmentVariableIsSet("TAVREN_TEST_ADDED"));
    }

    void reportsHowTheChildEnded_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signalled");
        QTest::addColumn<int>("code");
        QTest::newRow("exit 0") << QByteArray("exit 0") << false << 0;
        QTest::newRow("exit 1") << QByteArray("exit 1") << false << 1;
        QTest::newRow("exit 255") << QByteArray("exit 255") << false << 255;
        // For a signalled child, code holds the signal number. SIGSEGV is 11 on Linux, the same
        // number as from a plain "exit 11", so only the signalled flag tells the two apart.
        QTest::newRow("SIGSEGV") << QByteArray("kill -SEGV $$") << true << int(SIGSEGV);
        QTest::newRow("SIGTERM") << QByteArray("kill -TERM $$") << true << int(SIGTERM);
    }

    void reportsHowTheChildEnded()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, signalled);
        QFETCH(int, code);
        Sandbox sandbox;
        const auto child = startScript(sandbox, body);
        const std::optional<ExitStatus> status = child->wait();
        QVERIFY(status);
        QCOMPARE(status->signalled, signalled);
        QCOMPARE(status->code, code);
        // Once ended, the status stays at hand.
        const std::optional<ExitStatus> again = child->wait(0ms);
        // The system hands out a child's end only once, so this second answer has to come from a
        // stored status, and the limit of zero leaves no time to wait for it.
        QVERIFY(again);
        QCOMPARE(again->code, code);
    }

    void refusesToStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such program") << QStringLiteral("bin/none") << QStringLiteral("work")
                                         << QStringLiteral(
                                                "Cannot start 'bin/none' in '%1/work': No such file or directory");
        // A missing directory and a missing program give the same system error. Here bin/tool does
        // exist under work, so the directory is the only thing that can fail.
        QTest::newRow("no such directory")
            << QStringLiteral("bin/tool") << QStringLiteral("missing")
            << QStringLiteral("Cannot start 'bin/tool' in '%1/missing': No such file or directory");
        QTest::newRow("not executable") << QStringLiteral("bin/plain") << QStringLiteral("work")
                                        << QStringLiteral("Cannot start 'bin/plain' in '%1/work': Permission denied");
    }

    void refusesToStart()
    {
        QFETCH(QString, program);
        QFETCH(QString, directory);
        QFETCH(QString, message);
        Sandbox sandbox;
        // Both files exist for each row, so every refusal comes from the row's own program or
        // directory. Only tool is written as an executable script; plain lacks the permission to
        // run.
        writeShellScript(sandbox.path(QStringLiteral("work/bin/tool")), "exit 0");
        sandbox.write(QStringLiteral("work/bin/plain"), "exit 0\n");
        try {
            ChildProcess::start(program, {QStringLiteral("secret-argument")}, sandbox.path(directory));
            // Reached only when start() returns instead of throwing.
            QFAIL("started");
        } catch (const PlatformError& error) {
            QCOMPARE(error.kind(), QStringLiteral("ProcessError"));
            QCOMPARE(error.message(), message.arg(sandbox.root()));
            // The error text names the program, the directory and the reason, but none of the
            // arguments.
            QVERIFY(!error.description().contains(QStringLiteral("secret-argument")));
        }
    }

    void limitedWaitThenKill()
    {
        Sandbox sandbox;
        // exec turns the shell into sleep under the same process id. Without it, kill() would end
        // the shell and leave a separate sleep running.
        const auto child = startScript(sandbox, "exec sleep 30");
        QVERIFY(child->processId() > 0);
        // An empty result means that the limit passed while the child was still running; the child
        // itself is not touched.
        QVERIFY(!child->wait(100ms));
        QVERIFY(processExists(child->processId()));

        child->kill();
        // A limit of zero gives no time for the signal to take effect, so kill() has to have seen
        // the child end before it returned.
        const std::optional<ExitStatus> status = child->wait(0ms);
        QVERIFY(status);
        QVERIFY(status->signalled);
        QCOMPARE(status->code, int(SIGKILL));
        // Reaped, not left as a zombie.
        QVERIFY(!processExists(child->processId()));
        // After reaping, the process id may belong to an unrelated process, so a second signal
        // must not be sent to it.
        child->kill(); // an ended child is left alone
    }

    void waitsFromOtherThreadsAtOnce()
    {
        Sandbox sandbox;
        const auto child = startScript(sandbox, waitForFileThenExit("../go", 7));
        std::optional<ExitStatus> first;
        std::optional<ExitStatus> second;
        std::thread one([&] { first = child->wait(); });
        std::thread two([&] { second = child->wait(10s); });
        // The child cannot end before this file exists, so both threads get a chance to be waiting
        // by then. Only one of them can reap the child, yet both need its status.
        sandbox.write(QStringLiteral("go"), {});
        one.join();
        two.join();
        // Checked after both joins: the threads write these variables by reference, and returning
        // from the test with a joinable std::thread would terminate the program.
        QVERIFY(first && second);
        QCOMPARE(first->code, 7);
        QCOMPARE(second->code, 7);
    }

    void destructionLeavesTheChildRunning()
    {
        Sandbox sandbox;
        // Declared outside the block so that the id outlives the ChildProcess object, which is
        // destroyed at the block's end.
        long long pid = 0;
        {
            const auto child = startScript(sandbox, "exec sleep 30");
            pid = child->processId();
        }
        QVERIFY(pid > 0);
        // The answer is kept while the child is killed and reaped by hand. Checking it at once
        // could leave sleep running after a failure.
        const bool alive = processExists(pid);
        ::kill(pid_t(pid), SIGKILL);
        ::waitpid(pid_t(pid), nullptr, 0);
        QVERIFY(alive);
    }

    void childGetsOnlyTheStandardStreams()
    {
        Sandbox sandbox;
        const int stray = ::open("/dev/null", O_RDONLY); // no close-on-exec
        // A descriptor of 2 or lower would be one of the standard streams, which the child is
        // meant to have.
        QVERIFY(stray > STDERR_FILENO);
        // Exit 10 means that the stray descriptor reached the child, 11 that standard error did
        // not. With stray at 5, the script looks for /proc/$$/fd/5.
        const auto child = startScript(sandbox,
                                       "[ -e /proc/$$/fd/" + QByteArray::number(stray)
                                           + " ] && exit 10\n[ -e /proc/$$/fd/2 ] || exit 11\nexit 0");
        const std::optional<ExitStatus> status = child->wait();
        ::close(stray);
        QVERIFY(status);
        QCOMPARE(status->code, 0);
    }

    void childStartsWithDefaultSignals()
    {
        Sandbox sandbox;
        struct sigaction ignore {};
        struct sigaction previous {};
        // Ignored signals stay ignored across exec, and a new process takes over the signal mask
        // of the thread that creates it. Both would reach the child unless they are reset for it.
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        QCOMPARE(::sigaction(SIGPIPE, &ignore, &previous), 0);
        sigset_t blocked;
        sigset_t previousMask;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        QCOMPARE(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

        // "exit 0" is reached only if the signal had no effect. An inherited ignore for SIGPIPE,
        // or a block for SIGTERM in the second script, would thus show as a normal end with 0.
        const auto pipe = startScript(sandbox, "kill -PIPE $$\nexit 0");
        const std::optional<ExitStatus> pipeStatus = pipe->wait();
        const auto term = startScript(sandbox, "kill -TERM $$\nexit 0");
        const std::optional<ExitStatus> termStatus = term->wait();

        ::sigaction(SIGPIPE, &previous, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        // By now the old signal handling is back, so a failure here does not leave SIGPIPE ignored
        // or SIGTERM blocked for later tests.
        QVERIFY(pipeStatus && termStatus);
        QVERIFY(pipeStatus->signalled);
        QCOMPARE(pipeStatus->code, int(SIGPIPE));
        QVERIFY(termStatus->signalled);
        QCOMPARE(termStatus->code, int(SIGTERM));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ChildProcessTest)
#include "ChildProcess_test.moc"
