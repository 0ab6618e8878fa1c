// SPDX-License-Identifier: GPL-2.0-only
// Update runs meeting an installation or a settings store that cannot be
// written, and a delta tool that dies, with real patch servers.

#include "launcher/patch/PatchRun.h"

#include "hardening/FaultScenario.h"

#include "support/SmallDisk.h"
#include "support/StubPrograms.h"

#include <QDir>
#include <QTest>

#include <Ice/Initialize.h>
#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;

// Runs whole updates against real patch servers after one thing in the sandbox has been spoiled,
// then judges the run by the status lines its RecordingWindow kept and by comparing file trees. A
// run that must fail is checked for its closing lines and for files lost since a snapshot; one
// that must get through in spite of the fault is checked for a tree equal to the release. The
// spoiling comes before the snapshot and the snapshot before the run, or the comparison would
// blame the run for the test's own changes.
class FaultsInstallationTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs these by name: the `_data` slot fills the table, and the slot without the
    // suffix runs once for each row.
    void installationCannotBeWritten_data();
    void installationCannotBeWritten();
    void emptyFileThatBecameAFolderIsNamed();
    void noRoomIsFoundBeforeTheNewsChanges();
    void settingsCannotBeWritten();
    void deltaToolDies_data();
    void deltaToolDies();
};

// The expected line is split around the blocked path: `start` and the full path must open it,
// while `end` may stand anywhere in it. The first row thus wants "cannot open `", then the path
// ending in GameClient/Binary, and "for writing" somewhere in the line.
void FaultsInstallationTest::installationCannotBeWritten_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("asDirectory");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("a file where the client's directory goes")
        << "Code/Gameclient/win32/GameClient/Binary" << false << "cannot open `"
        << "for writing";
    // The player's folder is never removed on a guess; the line says what to do.
    QTest::newRow("a directory where the news file goes")
        << "tavrennews.rtf" << true << "The installation has a folder `"
        << "' where the release has a file: move that folder out of the installation and start the launcher again.";
}

void FaultsInstallationTest::installationCannotBeWritten()
{
    QFETCH(QString, blocked);
    QFETCH(bool, asDirectory);
    QFETCH(QString, start);
    QFETCH(QString, end);
    UpdateScenario scenario(smallArchive);
    Sandbox& sandbox = scenario.sandbox;
    // Clears the path whichever kind of entry is there. removeRecursively() also succeeds when no
    // such folder exists, so a plain file passes through to the next check, which removes it or
    // accepts that nothing is left.
    QVERIFY(QDir(sandbox.path(blocked)).removeRecursively());
    QVERIFY(QFile::remove(sandbox.path(blocked)) || !QFile::exists(sandbox.path(blocked)));
    // For the folder row this makes `tavrennews.rtf/keep`, so the folder in the way is not empty
    // and holds something that can be lost.
    sandbox.write(asDirectory ? blocked + QStringLiteral("/keep") : blocked, "the player's own");
    // Taken once the obstacle is in place, so the player's own file counts among those that must
    // survive.
    const TreeSnapshot before = snapshotTree(sandbox.root());

    RecordingWindow window;
    scenario.run(window);
    // The patch library names the file it could not write and why.
    const QStringList ending = lastStatusLines(window, 2);
    QVERIFY2(ending[0].startsWith(start + QDir(sandbox.root()).filePath(blocked)), qPrintable(ending[0]));
    QVERIFY2(ending[0].contains(end), qPrintable(ending[0]));
    QCOMPARE(ending[1], QStringLiteral("System error std::exception - update failed!"));
    QVERIFY(endedWithButtonsEnabled(window));
    QCOMPARE(lostFile(before, sandbox.root(), scenario.release.path()), QString());
}

// An empty file and a folder at one path have the same checksum, so the
// server's checksums hide the change. The line names the conflict in the
// installation, not an unsafe server, and the run changes nothing.
void FaultsInstallationTest::emptyFileThatBecameAFolderIsNamed()
{
    // Three steps: the first run installs the empty file, the release then swaps it for a folder
    // of the same name, and the second run meets the leftover.
    UpdateScenario scenario(smallArchive);
    const QString path = QStringLiteral("q/PublicRelease/maps");
    scenario.release.write(path, QByteArray());
    scenario.release.publish();
    scenario.serve();
    {
        RecordingWindow window;
        scenario.run(window);
        QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    }
    // The file has to go first, since a folder cannot be created at a path that a file occupies.
    QVERIFY(QFile::remove(scenario.release.path() + u'/' + path));
    scenario.release.write(path + QStringLiteral("/harrow.map"), "the bridge of Harrow");
    scenario.release.publish();
    scenario.serve();
    const TreeSnapshot before = snapshotTree(scenario.sandbox.root());

    RecordingWindow window;
    scenario.run(window);
    const QStringList ending = lastStatusLines(window, 2);
    QCOMPARE(ending[0],
             QStringLiteral("The installation has an empty file `q/PublicRelease/maps' where the release "
                            "now has a folder (the patch protocol cannot tell the two apart): remove that "
                            "file, then choose \"Verify/Update Gameclient\"."));
    QCOMPARE(lostFile(before, scenario.sandbox.root(), scenario.release.path()), QString());
}

// The next release does not fit on the disk (a real tmpfs, as root). The run
// says so before the first file changes: the news and the licence, which go
// first, stay as they were.
void FaultsInstallationTest::noRoomIsFoundBeforeTheNewsChanges()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs as a full disk needs root");
    Sandbox sandbox;
    // Declared after the sandbox, so it is destroyed before it. It is set up before the first run,
    // which then installs onto the small disk.
    SmallDisk disk(sandbox, "4m");
    QVERIFY(disk.mounted());
    ServerTree release;
    writeRelease(release, 1, smallArchive);
    {
        PatchServer server(release);
        writePatchConfiguration(sandbox, {server.endpoint()});
        RecordingWindow window;
        window.licenseAccepted = true;
        patchThread(window, {"Launcher"}, ICE_INT_VERSION);
        QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    }
    // An archive of 6 MiB (6,291,456 bytes) cannot fit a disk of 4 MiB (4,194,304 bytes), whatever
    // else is freed.
    writeRelease(release, 2, 6 * 1024 * 1024);
    release.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence agreement, amended.}");
    release.publish();
    PatchServer server(release);
    writePatchConfiguration(sandbox, {server.endpoint()});
    // The configuration was just rewritten for the new server, so the snapshot has to follow it:
    // the whole tree is compared for equality below.
    const TreeSnapshot before = snapshotTree(sandbox.root());

    RecordingWindow window;
    window.licenseAccepted = true;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
    const QStringList ending = lastStatusLines(window, 2);
    QVERIFY2(ending[0].startsWith(QLatin1String("Not enough free disk space to update")), qPrintable(ending[0]));
    QCOMPARE(snapshotTree(sandbox.root()), before);
    // The licence text changed with this release, which would call for the agreement; no call
    // shows that the run stopped before that point.
    QCOMPARE(window.count(QStringLiteral("DisplayEULA")), 0);
}

// The amended licence makes the run show the agreement and try to save the answer. A failed save
// costs one warning, and the update still completes.
void FaultsInstallationTest::settingsCannotBeWritten()
{
    UpdateScenario scenario(smallArchive);
    scenario.release.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence agreement, amended.}");
    scenario.release.publish();
    scenario.serve();
    scenario.sandbox.makeSettingsUnwritable();

    RecordingWindow window;
    scenario.run(window);
    const QStringList lines = window.statusLines();
    QCOMPARE(lines.count(QStringLiteral("Warning - Saving 'LicenseAccpeted' value in registry failed")), 1);
    QCOMPARE(window.count(QStringLiteral("DisplayEULA")), 1);
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    QVERIFY(endedWithButtonsEnabled(window));
    QCOMPARE(treeDifference(scenario.release.path(), scenario.sandbox.root()), QString());
}

// Each row is the body of a shell script that stands in for the delta tool. `$$` is the shell's
// own process id, so the script dies by a signal instead of returning an exit status; the second
// row first leaves at most 30000 bytes in `assets.q.new`.
void FaultsInstallationTest::deltaToolDies_data()
{
    QTest::addColumn<QByteArray>("tool");
    QTest::newRow("killed before writing anything") << QByteArray("kill -KILL $$\n");
    QTest::newRow("killed halfway through its output")
        << QByteArray("head -c 30000 assets.q > assets.q.new\nkill -KILL $$\n");
}

// A dead delta tool must only cost the shortcut: the run reports it and fetches the file by the
// full patch.
void FaultsInstallationTest::deltaToolDies()
{
    QFETCH(QByteArray, tool);
    UpdateScenario scenario(smallArchive);
    // What the delta says does not matter: the tool dies before it counts.
    ServerTree deltas;
    deltas.write(QStringLiteral("q/PublicRelease/assets_1.delta"), "a delta from release 1 to 2");
    deltas.publish();
    // The deltas come from a second server, which has to live until the run is over.
    PatchServer prepatchServer(deltas);
    writePatchConfiguration(scenario.sandbox, {scenario.server->endpoint()}, prepatchServer.endpoint());
    writeShellScript(scenario.sandbox.path(QStringLiteral("xdelta")), tool);

    RecordingWindow window;
    scenario.run(window);
    const QStringList lines = window.statusLines();
    // Without this line the test could pass on a run that never tried the delta, as a full patch
    // ends with the same last line.
    QVERIFY(lines.contains(QStringLiteral("Prepatching assets.q with delta-patch")));
    QVERIFY(lines.contains(QStringLiteral("Applying delta to assets.q failed - doing full patch instead.")));
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    QVERIFY(endedWithButtonsEnabled(window));
    QCOMPARE(treeDifference(scenario.release.path(), scenario.sandbox.root()), QString());
}

// Needs no display, as the window is a recording one. The moc output is included below because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(FaultsInstallationTest)
#include "FaultsInstallation_test.moc"
