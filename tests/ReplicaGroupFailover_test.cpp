// SPDX-License-Identifier: GPL-2.0-only
// The launcher's patch run through the IceGrid deployment of deploy/icegrid:
// three replicas on loopback, started once by its script. A replica lost in the
// middle of a download leaves the run to finish from the others, byte for byte;
// all replicas lost, or the registry lost, end the run in bounded time with a
// line that says so; and a configuration that uses TLS never takes the plain
// replicas the locator names.

#include "launcher/patch/PatchRun.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/TestCertificates.h"

#include <IceUtil/Config.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <csignal>
#include <future>
#include <map>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

const QString bigFile = QStringLiteral("q/PublicRelease/assets.q");
// Fetched in 1 KiB requests, a few thousand of them, so that a replica can be
// killed while the download is under way.
constexpr qsizetype bigSize = 4 << 20;
const std::vector<std::string> smallRequests{"Launcher", "--IcePatch2Client.ChunkSize=1"};

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    return probe.serverPort();
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QString runProgram(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5000);
        qFatal("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
               process.readAll().constData());
    }
    return QString::fromLocal8Bit(process.readAll());
}

void killProcess(qint64 pid)
{
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH)
        qFatal("cannot kill %lld", static_cast<long long>(pid));
}

// Processes whose command line names `directory`: what the grid started there.
QList<qint64> processesNaming(const QString& directory)
{
    QList<qint64> pids;
    const QByteArray needle = directory.toLocal8Bit() + '/';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!isPid || !commandLine.open(QIODevice::ReadOnly))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        const QByteArray state = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype close = state.lastIndexOf(')');
        const char status = close >= 0 && close + 2 < state.size() ? state.at(close + 2) : 'X';
        if (status != 'Z' && status != 'X' && commandLine.readAll().replace('\0', ' ').contains(needle))
            pids << pid;
    }
    return pids;
}

} // namespace

class ReplicaGroupFailoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void prepatchByGroupThenFullPatchByEndpoint();
    void tlsConfigurationTakesNoPlainReplica();
    void replicaLostDuringDownloadIsReplacedByAnother();
    void allReplicasLostEndWithTheNetworkError();
    void registryLostEndsWithItsOwnLine();

private:
    QString grid() const { return _work.filePath(QStringLiteral("grid")); }
    QString release() const { return _work.filePath(QStringLiteral("release")); }
    QString admin(const QString& command) const;
    QByteArray locator() const
    {
        return QStringLiteral("Ice.Default.Locator=TavrenGrid/Locator:tcp -h 127.0.0.1 -p %1\n").arg(_port).toUtf8();
    }
    // The file-server requests each replica of a group has logged.
    std::map<int, int> requestsPerReplica(const QString& group = QStringLiteral("TavrenPatch")) const;
    qint64 recordedPid(const QString& name) const;
    // One update run through the grid in the sandbox, on a thread of its own,
    // given up on after a bound.
    QStringList runThroughGrid(const Sandbox& sandbox, const std::vector<std::string>& arguments = {"Launcher"},
                               const std::function<void()>& whileRunning = {});

    QTemporaryDir _work;
    quint16 _port = 0;
};

void ReplicaGroupFailoverTest::initTestCase()
{
    QVERIFY(_work.isValid());
    // A node running as root starts its servers as nobody, who must reach the
    // grid's directory.
    QVERIFY(QFile::setPermissions(_work.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup));
    writeFileBelow(release(), QStringLiteral("tavrennews.rtf"), "{\\rtf1 News}");
    writeFileBelow(release(), QStringLiteral("License.rtf"), "{\\rtf1 Licence}");
    writeFileBelow(release(), QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"),
                   "client VERSION=2000");
    for (int n = 0; n < 6; ++n)
        writeFileBelow(release(), QStringLiteral("Code/dir%1/file%2.dat").arg(n % 2).arg(n),
                       randomBytes(1024 * (n + 1), 100 + n));
    writeFileBelow(release(), bigFile, randomBytes(bigSize, 7));
    writeFileBelow(_work.filePath(QStringLiteral("prepatch")), QStringLiteral("q/PublicRelease/assets_0.delta"),
                   randomBytes(3000, 8));

    _port = freeLoopbackPort();
    runProgram(QStringLiteral(TAVREN_START_LOCAL),
               {QStringLiteral("start"), QStringLiteral("--dir"), grid(), QStringLiteral("--port"),
                QString::number(_port), QStringLiteral("--trace"), QStringLiteral("--detach"), release(),
                _work.filePath(QStringLiteral("prepatch"))},
               240000);
}

void ReplicaGroupFailoverTest::cleanupTestCase()
{
    if (_port == 0)
        return;
    runProgram(QStringLiteral(TAVREN_START_LOCAL), {QStringLiteral("stop"), QStringLiteral("--dir"), grid()}, 120000);
    // A node killed by a test leaves its servers behind; stop finds those, and
    // anything it missed goes here.
    for (qint64 pid : processesNaming(grid()))
        killProcess(pid);
}

QString ReplicaGroupFailoverTest::admin(const QString& command) const
{
    return runProgram(QStringLiteral("icegridadmin"),
                      {QStringLiteral("--Ice.Config=%1/admin.conf").arg(grid()), QStringLiteral("-e"), command}, 30000)
        .trimmed();
}

std::map<int, int> ReplicaGroupFailoverTest::requestsPerReplica(const QString& group) const
{
    std::map<int, int> counts;
    for (int n = 1; n <= 3; ++n) {
        QFile trace(QStringLiteral("%1/node%2/out/%3-%2.err").arg(grid()).arg(n).arg(group));
        counts[n] = trace.open(QIODevice::ReadOnly) ? int(trace.readAll().count("identity = IcePatch2/server")) : 0;
    }
    return counts;
}

qint64 ReplicaGroupFailoverTest::recordedPid(const QString& name) const
{
    QFile pids(grid() + QStringLiteral("/pids"));
    if (!pids.open(QIODevice::ReadOnly))
        qFatal("the grid recorded no pids");
    for (const QByteArray& line : pids.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && fields[0] == name.toLatin1())
            return fields[1].toLongLong();
    }
    qFatal("the grid recorded no pid for %s", qPrintable(name));
}

QStringList ReplicaGroupFailoverTest::runThroughGrid(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                                                     const std::function<void()>& whileRunning)
{
    if (!QFileInfo::exists(sandbox.path(QStringLiteral("patch.conf"))))
        sandbox.write(QStringLiteral("patch.conf"),
                      locator()
                          + "IcePatch2.ReplicaGroup=TavrenPatch\nIcePatch2.PrepatchReplicaGroup=TavrenPrepatch\n");
    RecordingWindow window;
    window.licenseAccepted = true;
    std::future<void> ended =
        std::async(std::launch::async, [&window, &arguments] { patchThread(window, arguments, ICE_INT_VERSION); });
    if (whileRunning)
        whileRunning();
    if (ended.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
        qFatal("the run through the grid did not end in 120 s");
    ended.get();
    return window.statusLines();
}

// Each phase is reached its own way: the prepatch phase's group must not stay
// on the full patch's patcher, which names its server by endpoint.
void ReplicaGroupFailoverTest::prepatchByGroupThenFullPatchByEndpoint()
{
    ServerTree small;
    small.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 Other news}");
    small.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence}");
    small.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"), "client VERSION=2001");
    small.publish();
    PatchServer server(small);

    Sandbox sandbox;
    // An installed asset version sends the run to the prepatch servers for
    // its delta, which they do not have.
    sandbox.write(QStringLiteral("q/PublicRelease/assets.ver"), "5");
    sandbox.write(QStringLiteral("patch.conf"),
                  locator() + "IcePatch2.PrepatchReplicaGroup=TavrenPrepatch\nIcePatch2.Endpoints="
                      + server.endpoint().toUtf8() + "\n");
    const std::map<int, int> before = requestsPerReplica(QStringLiteral("TavrenPrepatch"));
    const QStringList lines = runThroughGrid(sandbox);

    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(treeDifference(small.path(), sandbox.root()), QString());
    const std::map<int, int> after = requestsPerReplica(QStringLiteral("TavrenPrepatch"));
    int prepatchRequests = 0;
    for (int n = 1; n <= 3; ++n)
        prepatchRequests += after.at(n) - before.at(n);
    QVERIFY2(prepatchRequests > 0, "the prepatch phase did not reach its group");
}

// The grid's replicas listen on plain tcp: a configuration that uses TLS must
// not be talked into them by the locator's answer.
void ReplicaGroupFailoverTest::tlsConfigurationTakesNoPlainReplica()
{
    Sandbox sandbox;
    sandbox.write(QStringLiteral("patch.conf"),
                  locator() + TestCertificates::get().clientConfiguration(TestCertificates::get().ca())
                      + "IcePatch2.ReplicaGroup=TavrenPatch\n");
    const std::map<int, int> before = requestsPerReplica();
    const QStringList lines = runThroughGrid(sandbox);

    QCOMPARE(lines.last(), QStringLiteral("Network error - update failed!"));
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(QLatin1String("no suitable endpoint")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(requestsPerReplica() == before);
}

void ReplicaGroupFailoverTest::replicaLostDuringDownloadIsReplacedByAnother()
{
    // Every replica's processes are known before the download starts: asking
    // the registry while it is under way would take longer than a loopback
    // download of the rest.
    std::map<int, qint64> nodes;
    std::map<int, qint64> servers;
    for (int n = 1; n <= 3; ++n) {
        nodes[n] = recordedPid(QStringLiteral("node%1").arg(n));
        servers[n] = admin(QStringLiteral("server pid TavrenPatch-%1").arg(n)).toLongLong();
    }
    const qint64 compressedSize = QFileInfo(grid() + QStringLiteral("/node1/patch/") + bigFile + ".bz2").size();
    QVERIFY(compressedSize > bigSize / 2);
    const std::map<int, int> before = requestsPerReplica();

    Sandbox sandbox;
    int victim = 0;
    qint64 killedAt = 0;
    bool underWay = true;
    const QStringList lines = runThroughGrid(sandbox, smallRequests, [&] {
        // The new archive grows beside the old one until it checked out.
        const QString partial = sandbox.path(QStringLiteral("q/PublicRelease/.assets.q.tavren-part"));
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(partial).size() <= bigSize / 8) {
            // A failed check rather than an abort, so that the grid is still
            // stopped by the test's clean-up.
            if (waited.elapsed() > 60000) {
                underWay = false;
                return;
            }
            QThread::msleep(5);
        }
        const std::map<int, int> now = requestsPerReplica();
        for (int n = 1; n <= 3; ++n)
            if (now.at(n) > before.at(n))
                victim = victim == 0 ? n : -1;
        if (victim <= 0)
            return;
        // The host goes: its node first, so that nothing starts the server again.
        killProcess(nodes[victim]);
        killProcess(servers[victim]);
        killedAt = QFileInfo(partial).size();
    });

    QVERIFY2(underWay, "the big file's download did not get under way");
    QVERIFY2(victim > 0, "one replica serves one run");
    QVERIFY2(killedAt < bigSize, "the download was over before the replica was lost");
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    QVERIFY2(!anyFallbackLine(lines), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(treeDifference(release(), sandbox.root()), QString());
    const std::map<int, int> after = requestsPerReplica();
    bool othersServed = false;
    for (int n = 1; n <= 3; ++n)
        othersServed = othersServed || (n != victim && after.at(n) > before.at(n));
    QVERIFY2(othersServed, "no other replica served the rest");
}

void ReplicaGroupFailoverTest::allReplicasLostEndWithTheNetworkError()
{
    for (int n = 1; n <= 3; ++n)
        killProcess(recordedPid(QStringLiteral("node%1").arg(n)));
    for (int n = 1; n <= 3; ++n)
        for (qint64 pid : processesNaming(QStringLiteral("%1/node%2/patch").arg(grid()).arg(n)))
            killProcess(pid);

    Sandbox sandbox;
    const QStringList lines = runThroughGrid(sandbox);
    QCOMPARE(lines.last(), QStringLiteral("Network error - update failed!"));
    QVERIFY2(!anyFallbackLine(lines), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(!lines.join(QLatin1Char('\n')).contains(QLatin1String("registry")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void ReplicaGroupFailoverTest::registryLostEndsWithItsOwnLine()
{
    killProcess(recordedPid(QStringLiteral("registry")));

    Sandbox sandbox;
    const QStringList lines = runThroughGrid(sandbox);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.last(), QStringLiteral("Network error - update failed!"));
    QVERIFY2(lines.at(lines.size() - 2).startsWith(QStringLiteral("Patch server registry not responding: ")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(!anyFallbackLine(lines), qPrintable(lines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(ReplicaGroupFailoverTest)
#include "ReplicaGroupFailover_test.moc"
