// SPDX-License-Identifier: GPL-2.0-only
// The delta phase of an update run, with real prepatch and patch servers and
// the real xdelta tool.

#include "launcher/patch/PatchRun.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/StubPrograms.h"

#include <IceUtil/Config.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Relative to the root, so the same path serves the release tree and the sandbox.
const QString archive = QStringLiteral("q/PublicRelease/assets.q");

// The fixed seed gives the same base bytes on every call, so two versions differ only in the
// stamped places. That keeps a delta small and lets tests recompute the expected archive instead
// of storing it.
QByteArray archiveVersion(int version)
{
    QRandomGenerator random(20261213);
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.generate());
    // A few scattered changes per version.
    for (int change = 0; change < 8; ++change)
        bytes.replace(change * 37000, 12, QByteArray("version ") + QByteArray::number(version).rightJustified(4, '0'));
    return bytes;
}

// The delta that turns one archive into the other, made by the real tool.
// With "-n" the delta carries no checksums, and the tool applies it to any
// archive without complaint.
QByteArray makeDelta(const QByteArray& from, const QByteArray& to, const QStringList& options = {})
{
    // Removed with everything in it on return, which is why the delta is handed back as bytes.
    QTemporaryDir work;
    writeFileBelow(work.path(), QStringLiteral("old"), from);
    writeFileBelow(work.path(), QStringLiteral("new"), to);
    QProcess xdelta;
    xdelta.setWorkingDirectory(work.path());
    const QStringList files{QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("out.delta")};
    // The tool is found by name through PATH, so this has to run while PATH still leads to it. The
    // options go between the subcommand and the file names.
    xdelta.start(QStringLiteral("xdelta"), QStringList{QStringLiteral("delta")} + options + files);
    // xdelta 1.1 exits 1 when the files differ: that is its normal ending.
    if (!xdelta.waitForFinished(60000) || xdelta.exitStatus() != QProcess::NormalExit || xdelta.exitCode() > 1)
        qFatal("xdelta delta failed");
    QFile delta(work.filePath(QStringLiteral("out.delta")));
    if (!delta.open(QIODevice::ReadOnly))
        qFatal("xdelta wrote no delta");
    return delta.readAll();
}

// Between two versions only assets.ver and the archive differ. They have to agree, because the
// version file decides which delta fits the installed archive.
void writeRelease(const ServerTree& tree, int version)
{
    tree.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 News}");
    tree.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence}");
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"), "client VERSION=2000");
    tree.write(QStringLiteral("q/PublicRelease/assets.ver"), QByteArray::number(version) + '\n');
    tree.write(archive, archiveVersion(version));
    tree.publish();
}

// An installation of release 1041 facing servers of release 1042: a patch
// server with the whole release and a prepatch server with the delta files.
struct Scenario {
    Sandbox sandbox;
    ServerTree release;
    ServerTree deltas;
    // Both servers are declared after the trees, so they are destroyed before the files they
    // serve.
    std::unique_ptr<PatchServer> patchServer;
    std::unique_ptr<PatchServer> prepatchServer;

    // Installs 1041 through a real run instead of copying files, so the sandbox also holds what a
    // run leaves behind, such as the saved summary. Afterwards the servers offer 1042 and no
    // prepatch server answers until a test provides one.
    Scenario()
    {
        writeRelease(release, 1041);
        patchServer = std::make_unique<PatchServer>(release);
        configure(deadEndpoint());
        RecordingWindow first;
        run(first);
        // A test macro in a constructor would only leave the constructor, and the test would go on
        // with half an installation. qFatal stops everything.
        if (first.statusLines().last() != QStringLiteral("Update finished sucessfully."))
            qFatal("the installation could not be set up");

        writeRelease(release, 1042);
        // The new server is built before the assignment destroys the old one, so its endpoint can
        // differ. That is why patch.conf is written again.
        patchServer = std::make_unique<PatchServer>(release);
        configure(deadEndpoint());
    }

    // The file name carries the version the delta starts from, the installed 1041. The server must
    // be up before configure can name its endpoint. With "-n" in the options the delta has no
    // checksums.
    void publishDelta(const QStringList& options = {})
    {
        deltas.write(QStringLiteral("q/PublicRelease/assets_1041.delta"),
                     makeDelta(archiveVersion(1041), archiveVersion(1042), options));
        deltas.publish();
        prepatchServer = std::make_unique<PatchServer>(deltas);
        configure(prepatchServer->endpoint());
    }

    // Writes the whole patch.conf anew, so a second call replaces the first. patchServer must
    // already exist.
    void configure(const QString& prepatchEndpoint)
    {
        QByteArray text = "IcePatch2.Endpoints=" + patchServer->endpoint().toUtf8() + '\n';
        text += "IcePatch2.PrepatchEndpoints=" + prepatchEndpoint.toUtf8() + '\n';
        // The remaining places are filled with dead endpoints, because a key left out would take
        // its built-in value and the run could turn to a server outside the test.
        for (const char* key :
             {"IcePatch2.Endpoints2", "IcePatch2.Endpoints3", "IcePatch2.Endpoints4", "IcePatch2.PrepatchEndpoints2",
              "IcePatch2.PrepatchEndpoints3", "IcePatch2.PrepatchEndpoints4"})
            text += QByteArray(key) + '=' + deadEndpoint().toUtf8() + '\n';
        sandbox.write(QStringLiteral("patch.conf"), text);
    }

    // The run learns about the scenario only through the sandbox and its patch.conf, so no object
    // is needed. The window must be fresh, or lines of an earlier run would mix with the new ones.
    static void run(RecordingWindow& window)
    {
        window.licenseAccepted = true;
        patchThread(window, {"Launcher"}, ICE_INT_VERSION);
    }
};

// The status lines between the full patch's file list and the verification
// pass: what the full patch itself reported.
QStringList fullPatchLines(const RecordingWindow& window)
{
    QStringList lines;
    bool inFullPatch = false;
    for (const RecordingWindow::Call& call : window.calls()) {
        // The exact text switches collecting on, and a longer text with the same start switches it
        // off again. "Prepatch server filelist" starts differently and changes nothing.
        if (call.operation == QLatin1String("SetWorkingOnText")
            && call.value.startsWith(QLatin1String("Patch server filelist")))
            inFullPatch = call.value == QLatin1String("Patch server filelist");
        else if (inFullPatch && call.operation == QLatin1String("AddStatusText"))
            lines << call.value;
    }
    return lines;
}

// Recognises a full download by the compressed file's name in the progress text. A delta such as
// assets_1041.delta does not match, so fetching one is not mistaken for it.
bool downloadedArchive(const RecordingWindow& window)
{
    for (const QString& text : window.values(QStringLiteral("SetWorkingOnText")))
        if (text.startsWith(QLatin1String("assets.q.bz2")))
            return true;
    return false;
}

} // namespace

// Every test builds its own Scenario, changes one thing about the delta phase and then makes one
// run. Two signs tell the outcomes apart: "Calculating checksum" among the full patch's lines
// means it was thorough, and downloadedArchive means the archive came whole.
class PrepatchTest : public QObject {
    Q_OBJECT

private slots:
    void deltaIsFetchedAppliedAndFollowedByAThoroughPatch();
    void noVersionFileSkipsThePhaseSilently();
    void noPrepatchServerAnswers();
    void noDeltaOnTheServer();
    void failingToolStillMakesTheFullPatchThorough_data();
    void failingToolStillMakesTheFullPatchThorough();
    void missingToolLeavesTheFullPatchToDeliverIt();
    void damagedArchiveIsFetchedInFullAfterTheDelta_data();
    void damagedArchiveIsFetchedInFullAfterTheDelta();
};

// The archive reaches 1042 without being downloaded, so the delta alone must have produced it. The
// thorough full patch then confirms the result and brings the rest.
void PrepatchTest::deltaIsFetchedAppliedAndFollowedByAThoroughPatch()
{
    Scenario scenario;
    scenario.publishDelta();

    RecordingWindow window;
    Scenario::run(window);
    QCOMPARE(scenario.sandbox.read(archive), archiveVersion(1042));
    const QStringList lines = window.statusLines();
    QVERIFY(lines.contains(QStringLiteral("Prepatching assets.q with delta-patch")));
    QVERIFY(lines.contains(QStringLiteral("Prepatching successfull")));
    QVERIFY(window.values(QStringLiteral("SetWorkingOnText")).contains(QStringLiteral("Prepatch server filelist")));
    // Looks only at the full patch's own lines, so a checksum line from another phase cannot
    // satisfy it.
    QVERIFY2(fullPatchLines(window).contains(QStringLiteral("Calculating checksum")),
             "the full patch was not thorough");
    QVERIFY2(!downloadedArchive(window), "the archive was fetched in full after all");
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    // Covers the whole tree, so the files the delta does not touch are checked as well.
    QCOMPARE(treeDifference(scenario.release.path(), scenario.sandbox.root()), QString());
}

// A fitting delta is on offer, so the missing version file is the only reason to skip the phase.
void PrepatchTest::noVersionFileSkipsThePhaseSilently()
{
    Scenario scenario;
    scenario.publishDelta();
    QVERIFY(QFile::remove(scenario.sandbox.path(QStringLiteral("q/PublicRelease/assets.ver"))));

    RecordingWindow window;
    Scenario::run(window);
    QVERIFY(!window.values(QStringLiteral("SetWorkingOnText")).contains(QStringLiteral("Prepatch server filelist")));
    // Leaving out the first letter catches "Prepatch" and "prepatch" alike.
    for (const QString& line : window.statusLines())
        QVERIFY2(!line.contains(QLatin1String("repatch")), qPrintable(line));
    QVERIFY(downloadedArchive(window));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(scenario.sandbox.read(archive), archiveVersion(1042));
}

// Uses the scenario as constructed, with all four prepatch endpoints dead.
void PrepatchTest::noPrepatchServerAnswers()
{
    Scenario scenario;
    RecordingWindow window;
    Scenario::run(window);
    // One line for each of the four endpoints, in order: the first three announce the next server,
    // the fourth the full patch.
    QCOMPARE(window.statusLines().mid(0, 4),
             (QStringList{QStringLiteral("Prepatch server not responding - trying secondary server."),
                          QStringLiteral("Prepatch server not responding - trying tertiary server."),
                          QStringLiteral("Prepatch server not responding - trying last server."),
                          QStringLiteral("Prepatch-server not responding - trying full patch")}));
    // The configuration's thorough setting: the saved summary is trusted.
    QVERIFY(!fullPatchLines(window).contains(QStringLiteral("Calculating checksum")));
    QVERIFY2(window.statusLines().last() == QStringLiteral("Update finished sucessfully."),
             qPrintable(window.statusLines().join('\n')));
    QCOMPARE(scenario.sandbox.read(archive), archiveVersion(1042));
}

// The server answers, but its only delta starts from 0999 while 1041 is installed. That counts as
// nothing to do and not as a failure: no message appears and the full patch is not made thorough.
void PrepatchTest::noDeltaOnTheServer()
{
    Scenario scenario;
    // The content need not be a real delta, because nothing applies it.
    scenario.deltas.write(QStringLiteral("q/PublicRelease/assets_0999.delta"), "an older delta");
    scenario.deltas.publish();
    scenario.prepatchServer = std::make_unique<PatchServer>(scenario.deltas);
    scenario.configure(scenario.prepatchServer->endpoint());

    RecordingWindow window;
    Scenario::run(window);
    for (const QString& line : window.statusLines())
        QVERIFY2(!line.contains(QLatin1String("repatch")) && !line.contains(QLatin1String("delta")), qPrintable(line));
    QVERIFY(!fullPatchLines(window).contains(QStringLiteral("Calculating checksum")));
    QVERIFY(downloadedArchive(window));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
}

// The rows hold the body of a script that takes the tool's place. The first leaves a wrong output
// file and reports failure; the second reports success but writes nothing, so the exit code alone
// cannot be what counts.
void PrepatchTest::failingToolStillMakesTheFullPatchThorough_data()
{
    QTest::addColumn<QByteArray>("tool");
    QTest::newRow("exit code 3") << QByteArray("echo broken > assets.q.new\nexit 3\n");
    QTest::newRow("exit 0 without output") << QByteArray("exit 0\n");
}

void PrepatchTest::failingToolStillMakesTheFullPatchThorough()
{
    QFETCH(QByteArray, tool);
    Scenario scenario;
    scenario.publishDelta();
    // Put in place after the real tool has made the delta. The run picks up this script in the
    // sandbox instead of the installed tool.
    writeShellScript(scenario.sandbox.path(QStringLiteral("xdelta")), tool);

    RecordingWindow window;
    Scenario::run(window);
    QVERIFY(
        window.statusLines().contains(QStringLiteral("Applying delta to assets.q failed - doing full patch instead.")));
    QVERIFY(fullPatchLines(window).contains(QStringLiteral("Calculating checksum")));
    // Neither the broken output nor the missing one may stand in for the archive; it has to come
    // whole.
    QVERIFY(downloadedArchive(window));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(scenario.sandbox.read(archive), archiveVersion(1042));
}

// The installation lacks the delta tool: the delta phase ends with its
// failure line and the thorough full patch brings the release, so no later run
// is stuck at the delta either.
void PrepatchTest::missingToolLeavesTheFullPatchToDeliverIt()
{
    Scenario scenario;
    // Must come before PATH is changed, because makeDelta needs the real tool.
    scenario.publishDelta();
    QTemporaryDir emptySearchPath;
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", emptySearchPath.path().toUtf8());

    RecordingWindow window;
    Scenario::run(window);
    // Restored before the first check, since a failing check returns at once and would leave the
    // later tests without the tool.
    qputenv("PATH", searchPath);
    const QStringList lines = window.statusLines();
    const qsizetype failed =
        lines.indexOf(QStringLiteral("Applying delta to assets.q failed - doing full patch instead."));
    // indexOf gives -1 when the line is absent. Zero is ruled out too, because the next check
    // reads the line before it.
    QVERIFY2(failed > 0, qPrintable(lines.join('\n')));
    QVERIFY2(lines[failed - 1].startsWith(QLatin1String("ProcessError: Cannot start '"))
                 && lines[failed - 1].contains(QLatin1String("xdelta")),
             qPrintable(lines[failed - 1]));
    QVERIFY(fullPatchLines(window).contains(QStringLiteral("Calculating checksum")));
    QVERIFY(downloadedArchive(window));
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    // The missing tool must not end the run early or enable the button a second time.
    QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
    QCOMPARE(scenario.sandbox.read(archive), archiveVersion(1042));
    QCOMPARE(treeDifference(scenario.release.path(), scenario.sandbox.root()), QString());
}

void PrepatchTest::damagedArchiveIsFetchedInFullAfterTheDelta_data()
{
    QTest::addColumn<QStringList>("deltaOptions");
    QTest::addColumn<QString>("toolOutcome");
    // The checksums let the tool notice the damage, so the phase reports a failure.
    QTest::newRow("delta with checksums")
        << QStringList() << QStringLiteral("Applying delta to assets.q failed - doing full patch instead.");
    // The tool cannot tell a wrong archive from the right one and writes a
    // wrong new one; the thorough full patch is what catches it.
    QTest::newRow("delta without checksums")
        << QStringList{QStringLiteral("-n")} << QStringLiteral("Prepatching successfull");
}

void PrepatchTest::damagedArchiveIsFetchedInFullAfterTheDelta()
{
    QFETCH(QStringList, deltaOptions);
    QFETCH(QString, toolOutcome);
    Scenario scenario;
    scenario.publishDelta(deltaOptions);
    QByteArray damaged = archiveVersion(1041);
    // Seven bytes replace seven, so the size does not give the damage away. Offset 100000 lies
    // between the stamps at 74000 and 111000, where the two versions are equal, so a delta applied
    // without checksums carries the damage into the new archive.
    damaged.replace(100000, 7, "damaged");
    // Only the archive is overwritten. The version file still says 1041, so the delta phase goes
    // ahead.
    scenario.sandbox.write(archive, damaged);

    RecordingWindow window;
    Scenario::run(window);
    QVERIFY2(window.statusLines().contains(toolOutcome), qPrintable(window.statusLines().join('\n')));
    QVERIFY(fullPatchLines(window).contains(QStringLiteral("Calculating checksum")));
    QVERIFY(downloadedArchive(window));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    // Both rows end with the right archive, whatever the tool reported.
    QCOMPARE(scenario.sandbox.read(archive), archiveVersion(1042));
}

// No display is needed, but the xdelta tool must be installed, because makeDelta ends the program
// without it.
QTEST_GUILESS_MAIN(PrepatchTest)
#include "Prepatch_test.moc"
