// SPDX-License-Identifier: GPL-2.0-only
// Patch servers that die or stop answering in the middle of an update run, with
// real icepatch2server processes on loopback.

#include "hardening/FaultScenario.h"

#include "launcher/core/OutsideText.h"

#include <Ice/Ice.h>

#include <QTest>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Ice's limits made small, so that a server that stops answering costs the
// test a second, not the minutes of Ice's defaults.
const QByteArray shortTimeouts = "Ice.Override.ConnectTimeout=300\n"
                                 "Ice.Default.Timeout=500\n"
                                 "Ice.Default.InvocationTimeout=1000\n";

// Whether the call reports the archive's download under way, past its start.
bool archiveDownloadUnderWay(const RecordingWindow::Call& call)
{
    return call.operation == QLatin1String("SetWorkingOnText") && call.value.startsWith(QLatin1String("assets.q.bz2 "))
        && !call.value.startsWith(QLatin1String("assets.q.bz2 0 / "));
}

// A server process halted with SIGSTOP: the kernel still accepts connections
// for it, but nothing ever answers. Resumed when the guard goes.
class Halted {
public:
    explicit Halted(const PatchServer& server) : _pid(pid_t(server.processId())) {}
    ~Halted()
    {
        if (_halted)
            ::kill(_pid, SIGCONT);
    }
    Halted(const Halted&) = delete;
    Halted& operator=(const Halted&) = delete;

    void halt()
    {
        if (!_halted && _pid > 0 && ::kill(_pid, SIGSTOP) == 0)
            _halted = true;
    }

private:
    pid_t _pid;
    bool _halted = false;
};

// A patch server of the tests' own that fails every request with Ice's
// "unknown exception" and the text it was given: what a server written in
// another language sends back, whole traceback and all, when it breaks.
class FailingServant : public Ice::Blobject {
public:
    explicit FailingServant(std::string text) : _text(std::move(text)) {}

    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>&, const Ice::Current&) override
    {
        throw Ice::UnknownException(__FILE__, __LINE__, _text);
    }

private:
    std::string _text;
};

// The servant on a loopback port of its own, for as long as the object lives.
class FailingServer {
public:
    explicit FailingServer(const std::string& text) : _communicator(Ice::initialize(quietDispatch()))
    {
        _adapter = _communicator->createObjectAdapterWithEndpoints("Failing", "tcp -h 127.0.0.1 -p 0");
        _adapter->addDefaultServant(new FailingServant(text), "");
        _adapter->activate();
    }
    ~FailingServer() { _communicator->destroy(); }
    FailingServer(const FailingServer&) = delete;
    FailingServer& operator=(const FailingServer&) = delete;

    QString endpoint() const { return QString::fromStdString(_adapter->getEndpoints().front()->toString()); }

private:
    // The failures are the point; Ice need not print each one.
    static Ice::InitializationData quietDispatch()
    {
        Ice::InitializationData data;
        data.properties = Ice::createProperties();
        data.properties->setProperty("Ice.Warn.Dispatch", "0");
        return data;
    }

    Ice::CommunicatorPtr _communicator;
    Ice::ObjectAdapterPtr _adapter;
};

} // namespace

class FaultsNetworkTest : public QObject {
    Q_OBJECT

private slots:
    void serverKilledMidDownloadThenVerifyRepairs();
    void shortOutageMidDownloadGoesUnnoticed();
    void serverStopsAnswering_data();
    void serverStopsAnswering();
    void serverSendsAWholeTraceback();
    void serverGoneBeforeTheVerificationPass();
};

void FaultsNetworkTest::serverKilledMidDownloadThenVerifyRepairs()
{
    UpdateScenario scenario(largeArchive);
    RecordingWindow window;
    bool killed = false;
    window.onCall = [&](const RecordingWindow::Call& call) {
        if (!killed && archiveDownloadUnderWay(call)) {
            killed = true;
            scenario.server->kill();
        }
    };
    scenario.run(window);
    QVERIFY(killed);
    const QStringList ending = lastStatusLines(window, 2);
    QVERIFY2(ending[0].contains(QLatin1String("Exception")), qPrintable(ending[0]));
    QCOMPARE(ending[1], QStringLiteral("Network error - update failed!"));
    QVERIFY(endedWithButtonsEnabled(window));
    QCOMPARE(lostFile(scenario.installed, scenario.sandbox.root(), scenario.release.path()), QString());

    // "Verify/Update Gameclient" once the server is back.
    scenario.serve();
    RecordingWindow verify;
    verify.force_thorough = true;
    scenario.run(verify);
    QCOMPARE(verify.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    QVERIFY(endedWithButtonsEnabled(verify));
    QCOMPARE(treeDifference(scenario.release.path(), scenario.sandbox.root()), QString());
}

// The server dies in the middle of the archive's download, so every
// connection drops and new ones are refused, and comes back on the same port
// five seconds later. The run rides it out: it ends as a run without an
// outage does, with no line about it, and the installation is the release.
void FaultsNetworkTest::shortOutageMidDownloadGoesUnnoticed()
{
    UpdateScenario scenario(largeArchive);
    const QString endpoint = scenario.server->endpoint();
    std::mutex mutex;
    std::condition_variable changed;
    bool underWay = false;
    bool serverDown = false;
    RecordingWindow window;
    window.onCall = [&](const RecordingWindow::Call& call) {
        std::unique_lock<std::mutex> lock(mutex);
        if (underWay || !archiveDownloadUnderWay(call))
            return;
        underWay = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return serverDown; });
    };
    std::thread run([&] { scenario.run(window); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(60), [&] { return underWay; }));
        scenario.server->kill();
        serverDown = true;
        changed.notify_all();
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ServerOptions samePort;
    samePort.endpoints = endpoint;
    PatchServer back(scenario.release, samePort);
    run.join();

    const QStringList lines = window.statusLines();
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    QVERIFY2(lines.filter(QStringLiteral("Exception")).isEmpty(), qPrintable(lines.join('\n')));
    QCOMPARE(treeDifference(scenario.release.path(), scenario.sandbox.root()), QString());
}

void FaultsNetworkTest::serverStopsAnswering_data()
{
    QTest::addColumn<bool>("beforeTheRun");
    QTest::newRow("from the start: connections are accepted, never validated") << true;
    QTest::newRow("in the middle of a download") << false;
}

void FaultsNetworkTest::serverStopsAnswering()
{
    QFETCH(bool, beforeTheRun);
    UpdateScenario scenario(largeArchive);
    const QString endpoint = scenario.server->endpoint();
    writePatchConfiguration(scenario.sandbox, {endpoint, endpoint, endpoint, endpoint}, {}, shortTimeouts);
    Halted halted(*scenario.server);
    if (beforeTheRun)
        halted.halt();

    RecordingWindow window;
    window.onCall = [&](const RecordingWindow::Call& call) {
        if (archiveDownloadUnderWay(call))
            halted.halt();
    };
    scenario.run(window);
    if (beforeTheRun) {
        const QStringList lines = window.statusLines();
        const qsizetype first = lines.indexOf(QStringLiteral("Patch server not responding - trying secondary server."));
        QVERIFY(first >= 0);
        QCOMPARE(lines.mid(first, 3),
                 (QStringList{QStringLiteral("Patch server not responding - trying secondary server."),
                              QStringLiteral("Patch server not responding - trying tertiary server."),
                              QStringLiteral("Secondary patch server not responding - trying last server.")}));
    }
    const QStringList ending = lastStatusLines(window, 2);
    QVERIFY2(ending[0].contains(QLatin1String(beforeTheRun ? "ConnectTimeoutException" : "TimeoutException")),
             qPrintable(ending[0]));
    QCOMPARE(ending[1], QStringLiteral("Network error - update failed!"));
    QVERIFY(endedWithButtonsEnabled(window));
    QCOMPARE(lostFile(scenario.installed, scenario.sandbox.root(), scenario.release.path()), QString());
}

// The server's text reaches the status log cut to a readable length, with
// nothing in it that could garble the log.
void FaultsNetworkTest::serverSendsAWholeTraceback()
{
    UpdateScenario scenario(smallArchive);
    std::string traceback = "Traceback (most recent call last):\n";
    while (traceback.size() < 200 * 1024)
        traceback += "  File \"patchserver.py\", line 42, in getChecksum\n\x1b[31m    raise\x1b[0m\r\n";
    traceback += std::string(1, '\0') + "end";
    FailingServer server(traceback);
    const QString endpoint = server.endpoint();
    writePatchConfiguration(scenario.sandbox, {endpoint, endpoint, endpoint, endpoint});

    RecordingWindow window;
    scenario.run(window);
    const QStringList ending = lastStatusLines(window, 2);
    QCOMPARE(ending[1], QStringLiteral("Network error - update failed!"));
    const QString& shown = ending[0];
    QVERIFY2(shown.contains(QLatin1String("Ice::UnknownException")), qPrintable(shown));
    QVERIFY2(shown.contains(QLatin1String("Traceback (most recent call last):\n  File \"patchserver.py\"")),
             qPrintable(shown));
    QVERIFY2(shown.size() <= outsideTextLimit + 40, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.endsWith(QLatin1String(" more characters cut]")), qPrintable(shown.right(60)));
    for (const QChar c : shown)
        QVERIFY2(c == u'\n' || c.category() != QChar::Other_Control, qPrintable(QString::number(c.unicode())));
    QVERIFY(endedWithButtonsEnabled(window));
    QCOMPARE(lostFile(scenario.installed, scenario.sandbox.root(), scenario.release.path()), QString());
}

// The verification pass talks to the server that served the full patch, with
// no fallback. That server is gone once the full patch is done: the pass
// cannot make its patcher, and the run ends with the network error.
void FaultsNetworkTest::serverGoneBeforeTheVerificationPass()
{
    UpdateScenario scenario(smallArchive);
    RecordingWindow window;
    bool killed = false;
    window.onCall = [&](const RecordingWindow::Call& call) {
        if (!killed && call.operation == QLatin1String("AddStatusText")
            && call.value == QLatin1String("Patching finished")) {
            killed = true;
            scenario.server->kill();
        }
    };
    scenario.run(window);
    QVERIFY(killed);
    const QStringList ending = lastStatusLines(window, 3);
    QCOMPARE(ending[0], QStringLiteral("Patching finished"));
    QVERIFY2(ending[1].contains(QLatin1String("Ice::")) && ending[1].contains(QLatin1String("Exception")),
             qPrintable(ending[1]));
    QCOMPARE(ending[2], QStringLiteral("Network error - update failed!"));
    QVERIFY(
        !window.values(QStringLiteral("SetWorkingOnText")).contains(QStringLiteral("Patch server filelist - verify")));
    QVERIFY(endedWithButtonsEnabled(window));
    // What the full patch brought stays.
    QCOMPARE(treeDifference(scenario.release.path(), scenario.sandbox.root()), QString());
}

QTEST_GUILESS_MAIN(FaultsNetworkTest)
#include "FaultsNetwork_test.moc"
