// SPDX-License-Identifier: GPL-2.0-only
// An update run in a process of its own, killed at points spread over the
// whole run (a fixed list, so that a failure happens again), or stopped by a
// write the file system refuses. Afterwards every file of the installation is
// either its old or its new version, never partial; the next run brings the
// installation to the release byte for byte, leftovers included; and nothing
// outside the installation changed.

#include "launcher/patch/PatchRun.h"

#include "support/GameRelease.h"
#include "support/HostileFileServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/TreeState.h"

#include <IceUtil/Config.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

using Files = QMap<QString, QByteArray>;

const QString installationName = QStringLiteral("game");
const QStringList ownFiles{QStringLiteral("IcePatch2.sum"), QStringLiteral("IcePatch2.log"),
                           QStringLiteral("patch.conf")};
constexpr int smallFiles = 200;

void writeConfiguration(const QString& installation, const QString& endpoint, int invocationTimeout = 5000)
{
    QByteArray text =
        "Ice.Default.Timeout=2000\nIce.Default.InvocationTimeout=" + QByteArray::number(invocationTimeout) + '\n';
    for (int i = 0; i < 4; ++i) {
        const QByteArray suffix = i == 0 ? QByteArray() : QByteArray::number(i + 1);
        text += "IcePatch2.Endpoints" + suffix + '=' + (i == 0 ? endpoint : deadEndpoint()).toUtf8() + '\n';
        text += "IcePatch2.PrepatchEndpoints" + suffix + '=' + deadEndpoint().toUtf8() + '\n';
    }
    writeFileBelow(installation, QStringLiteral("patch.conf"), text);
}

QStringList runInProcess()
{
    RecordingWindow window;
    window.licenseAccepted = true;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
    return window.statusLines();
}

bool copyTree(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

// What the helper process did before it ended or was ended.
struct HelperRun {
    qint64 milliseconds = 0; // from its start to its end
    QStringList lines; // status lines
};

// Runs the headless patch run in `directory`, killing it `stopAfter`
// milliseconds after it started (never when negative).
HelperRun runHelper(const QString& directory, int stopAfter, const QByteArray& fileSizeLimit = {},
                    const QString& program = QStringLiteral(TAVREN_HEADLESS_PATCH_RUN),
                    const QByteArray& killAtRename = {}, QProcess::ExitStatus* exitStatus = nullptr,
                    int* exitCode = nullptr)
{
    QProcess helper;
    helper.setWorkingDirectory(directory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!fileSizeLimit.isEmpty())
        environment.insert(QStringLiteral("TAVREN_FILE_SIZE_LIMIT"), QString::fromLatin1(fileSizeLimit));
    if (!killAtRename.isEmpty())
        environment.insert(QStringLiteral("TAVREN_KILL_AT_RENAME"), QString::fromLatin1(killAtRename));
    helper.setProcessEnvironment(environment);
    QElapsedTimer elapsed;
    elapsed.start();
    helper.start(program, QStringList());
    // A run that has not ended in a minute is ended all the same.
    if (!helper.waitForFinished(stopAfter >= 0 ? stopAfter : 60000))
        helper.kill();
    helper.waitForFinished(10000);
    if (exitStatus)
        *exitStatus = helper.exitStatus();
    if (exitCode)
        *exitCode = helper.exitCode();
    HelperRun result;
    result.milliseconds = elapsed.elapsed();
    for (const QByteArray& line : helper.readAllStandardError().split('\n'))
        if (!line.isEmpty())
            result.lines << QString::fromUtf8(line);
    return result;
}

// A file of the installation that is neither its old nor its new version:
// partial, emptied, or gone where both releases have it.
QString brokenFile(const QString& installation, const Files& before, const Files& after)
{
    const Files now = everyFile(installation, ownFiles);
    QStringList names = before.keys() + after.keys();
    names.removeDuplicates();
    for (const QString& name : names) {
        if (!now.contains(name)) {
            if (before.contains(name) && after.contains(name))
                return QStringLiteral("missing: ") + name;
            continue;
        }
        const QByteArray content = now.value(name);
        if (!(before.contains(name) && content == before.value(name))
            && !(after.contains(name) && content == after.value(name)))
            return QStringLiteral("neither old nor new: %1 (%2 bytes)").arg(name).arg(content.size());
    }
    return {};
}

// The files the change log says were placed ("+" lines) whose content on
// disk is not the new release's: the log may name a file only once it is in.
QString loggedButNotPlaced(const QString& installation, const Files& after, int& logged)
{
    QFile log(installation + QStringLiteral("/IcePatch2.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const Files now = everyFile(installation, ownFiles);
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.startsWith('+'))
            continue;
        const QString path = QString::fromUtf8(line.mid(1, line.indexOf('\t') - 1));
        if (!after.contains(path))
            continue; // a directory
        ++logged;
        if (now.value(path) != after.value(path))
            return path;
    }
    return {};
}

} // namespace

class EngineInterruptionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void interruptedRunIsRepairedByTheNext_data();
    void interruptedRunIsRepairedByTheNext();
    void killedInsideAPlacementBatch_data();
    void killedInsideAPlacementBatch();
    void secondLauncherIsTurnedAway();

private:
    void checkRepairedByTheNextRun(const QString& installation, const HelperRun& interrupted);

    ServerTree _oldRelease;
    ServerTree _newRelease;
    std::unique_ptr<PatchServer> _server;
    Files _old;
    Files _new;
    QTemporaryDir _installedOld; // the old release as the launcher installed it
    int _wholeRunMilliseconds = 0;
    int _filesLoggedAfterKills = 0;
};

void EngineInterruptionTest::initTestCase()
{
    writeGameRelease(_oldRelease, 1, smallFiles);
    writeGameRelease(_newRelease, 2, smallFiles);
    _old = publishedFiles(_oldRelease);
    _new = publishedFiles(_newRelease);
    {
        Sandbox sandbox;
        PatchServer oldServer(_oldRelease);
        writeConfiguration(sandbox.root(), oldServer.endpoint());
        QCOMPARE(runInProcess().last(), QStringLiteral("Update finished sucessfully."));
        QVERIFY(copyTree(sandbox.root(), _installedOld.path()));
    }
    _server = std::make_unique<PatchServer>(_newRelease);

    // The whole run once, uninterrupted, to learn how long it takes here.
    Sandbox sandbox;
    QVERIFY(copyTree(_installedOld.path(), sandbox.root()));
    writeConfiguration(sandbox.root(), _server->endpoint());
    const HelperRun whole = runHelper(sandbox.root(), -1);
    QVERIFY2(!whole.lines.isEmpty() && whole.lines.last() == QLatin1String("Update finished sucessfully."),
             qPrintable(whole.lines.join('\n')));
    QCOMPARE(firstFileDifference(_new, everyFile(sandbox.root(), ownFiles)), QString());
    _wholeRunMilliseconds = int(whole.milliseconds);
}

void EngineInterruptionTest::interruptedRunIsRepairedByTheNext_data()
{
    QTest::addColumn<quint32>("seed"); // when the run is killed; 0: never
    QTest::addColumn<QByteArray>("fileSizeLimit"); // bytes any one file may grow to; empty: no limit
    for (quint32 seed = 1; seed <= 24; ++seed)
        QTest::addRow("killed, seed %u", seed) << seed << QByteArray();
    // A write the file system refuses, as on a full disk: the archive cannot
    // be written whole.
    QTest::newRow("a file grows past what may be written") << 0u << QByteArray::number(200 * 1024);
}

void EngineInterruptionTest::interruptedRunIsRepairedByTheNext()
{
    QFETCH(quint32, seed);
    QFETCH(QByteArray, fileSizeLimit);
    Sandbox sandbox;
    sandbox.write(QStringLiteral("canary/notes.txt"), "the player's notes");
    const QString installation = sandbox.path(installationName);
    QVERIFY(QDir().mkpath(installation));
    QVERIFY(copyTree(_installedOld.path(), installation));
    writeConfiguration(installation, _server->endpoint());
    QVERIFY(QDir::setCurrent(installation));
    const TreeState outside = treeState(sandbox.root(), installationName);

    const int stopAfter = seed == 0 ? -1 : int(QRandomGenerator(seed).bounded(quint32(_wholeRunMilliseconds)));
    const HelperRun interrupted = runHelper(installation, stopAfter, fileSizeLimit);
    if (!fileSizeLimit.isEmpty())
        QVERIFY2(!interrupted.lines.isEmpty() && interrupted.lines.last().endsWith(QLatin1String("update failed!")),
                 qPrintable(interrupted.lines.join('\n')));
    QCOMPARE(brokenFile(installation, _old, _new), QString());
    QCOMPARE(firstChange(outside, treeState(sandbox.root(), installationName)), QString());

    checkRepairedByTheNextRun(installation, interrupted);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(firstChange(outside, treeState(sandbox.root(), installationName)), QString());
}

// Small files are made durable in batches (their data flushed at once, then
// each renamed), and the run is killed before one rename of a temporary file
// after another: at the start of the first batch, inside and at the edges of
// batches, and at the end. No rename ever comes before its file's data was
// flushed; every file is its old or its new version; the change log names
// only files that were renamed into place; the next run repairs the rest.
void EngineInterruptionTest::killedInsideAPlacementBatch_data()
{
    QTest::addColumn<int>("killAt"); // the rename of a temporary file the run is killed before
    // The run renames about 150 temporary files in all: 1000 is never reached.
    for (const int at : {1, 2, 19, 20, 21, 41, 60, 97, 120, 150, 1000})
        QTest::addRow("before rename %d", at) << at;
}

void EngineInterruptionTest::killedInsideAPlacementBatch()
{
    QFETCH(int, killAt);
    Sandbox sandbox;
    const QString installation = sandbox.path(installationName);
    QVERIFY(QDir().mkpath(installation));
    QVERIFY(copyTree(_installedOld.path(), installation));
    writeConfiguration(installation, _server->endpoint());
    QVERIFY(QDir::setCurrent(installation));

    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    const HelperRun interrupted = runHelper(installation, -1, {}, QStringLiteral(TAVREN_WATCHED_PATCH_RUN),
                                            QByteArray::number(killAt), &status, &code);
    const QString what = interrupted.lines.join('\n');
    if (status == QProcess::NormalExit) {
        QVERIFY2(code == 0, qPrintable(QStringLiteral("exit code %1\n").arg(code) + what));
        // Only a kill point past the run's last rename lets it finish.
        QVERIFY2(killAt == 1000, qPrintable(what));
        QCOMPARE(interrupted.lines.last(), QStringLiteral("Update finished sucessfully."));
    }
    QCOMPARE(brokenFile(installation, _old, _new), QString());
    int logged = 0;
    QCOMPARE(loggedButNotPlaced(installation, _new, logged), QString());
    _filesLoggedAfterKills += logged;
    if (killAt == 1000)
        QVERIFY2(_filesLoggedAfterKills > 0, "no killed run had logged a placed file: the check saw nothing");
    if (killAt < 1000)
        QCOMPARE(status, QProcess::CrashExit);
    checkRepairedByTheNextRun(installation, interrupted);
}

void EngineInterruptionTest::checkRepairedByTheNextRun(const QString& installation, const HelperRun& interrupted)
{
    const QStringList lines = runInProcess();
    QVERIFY2(lines.last() == QLatin1String("Update finished sucessfully.")
                 || lines.last() == QLatin1String("No new updates on server."),
             qPrintable(lines.join('\n')));
    // Stray files are removed by the verification pass, which runs only when
    // the run patched something: a run killed in that pass leaves the files
    // the release dropped, untouched, to a next run that finds nothing new.
    Files installed = everyFile(installation, ownFiles);
    if (lines.last() == QLatin1String("No new updates on server."))
        for (auto file = _old.cbegin(); file != _old.cend(); ++file)
            if (!_new.contains(file.key()) && installed.value(file.key()) == file.value())
                installed.remove(file.key());
    const QString difference = firstFileDifference(_new, installed);
    QVERIFY2(difference.isEmpty(),
             qPrintable(difference + QStringLiteral("\nThe interrupted run:\n") + interrupted.lines.join('\n')
                        + QStringLiteral("\nThe next run:\n") + lines.join('\n')));
}

// A run that waits on a download holds the installation: a second launcher
// started meanwhile says so and changes nothing, and the first one, killed,
// leaves nothing that keeps the next run out.
void EngineInterruptionTest::secondLauncherIsTurnedAway()
{
    HostileFileServer server;
    Sandbox sandbox;
    QVERIFY(copyTree(_installedOld.path(), sandbox.root()));
    server.publish(_new);
    server.setTransfer("q/PublicRelease/assets.q", Transfer::Never);
    writeConfiguration(sandbox.root(), server.endpoint(), 6000);
    const Files before = everyFile(sandbox.root(), ownFiles);

    QProcess first;
    first.setWorkingDirectory(sandbox.root());
    first.start(QStringLiteral(TAVREN_HEADLESS_PATCH_RUN), QStringList());
    QVERIFY(QTest::qWaitFor([&] { return server.byteRequests() > 0 || first.state() == QProcess::NotRunning; }, 10000));
    const int requestsOfTheFirst = server.byteRequests();
    // The first run places the files it can get while it waits on the
    // archive; once the tree stops changing, only the archive is left.
    Files waiting = everyFile(sandbox.root(), ownFiles);
    QElapsedTimer settling;
    settling.start();
    for (;;) {
        QThread::msleep(300);
        Files now = everyFile(sandbox.root(), ownFiles);
        if (now == waiting)
            break;
        waiting = std::move(now);
        QVERIFY2(settling.elapsed() < 10000, "the first run's files never settled");
    }

    const QStringList second = runInProcess();
    first.kill();
    first.waitForFinished(10000);
    QVERIFY2(requestsOfTheFirst > 0, "the first run never started downloading");
    QVERIFY2(second.contains(QStringLiteral("Another launcher is updating this installation.")),
             qPrintable(second.join('\n')));
    QVERIFY(!second.contains(QStringLiteral("Update finished sucessfully.")));
    QVERIFY(!second.contains(QStringLiteral("No new updates on server.")));
    QCOMPARE(firstFileDifference(waiting, everyFile(sandbox.root(), ownFiles)), QString());
    QCOMPARE(brokenFile(sandbox.root(), before, _new), QString());

    server.setTransfer("q/PublicRelease/assets.q", Transfer::Honest);
    const QStringList next = runInProcess();
    QCOMPARE(next.last(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(firstFileDifference(_new, everyFile(sandbox.root(), ownFiles)), QString());
}

QTEST_GUILESS_MAIN(EngineInterruptionTest)
#include "EngineInterruption_test.moc"
