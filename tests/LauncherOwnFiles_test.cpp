// SPDX-License-Identifier: GPL-2.0-only
// The launcher's own files in whole update runs against a real icepatch2server:
// the swap of a delivered launcher on a full disk and cut short, the removal
// of stray files, and a verification pass cut short.

#include "launcher/patch/PatchRun.h"

#include "hardening/FaultScenario.h"
#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/SmallDisk.h"

#include <Ice/Initialize.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

const QString copied = QStringLiteral("Successfully copied Launcher_new to Launcher");
const QString notCopied =
    QStringLiteral("Error: Renaming Launcher_new to Launcher failed: Couldn't copy Launcher_new to Launcher");
const QString marker = QStringLiteral(".tavren-verification-pending");

void run(RecordingWindow& window)
{
    window.licenseAccepted = true;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
}

} // namespace

class LauncherOwnFilesTest : public QObject {
    Q_OBJECT

private slots:
    void fullDiskFailsTheSwapBeforeAnythingMoved();
    void swapCutShortIsFinishedByTheNextRun();
    void removalSparesWhatTheInstallationNeeds();
    void verificationCutShortIsMadeByTheNextRun();
};

// The downloads fit, the copy of the new launcher does not. The run fails
// with the launcher in use untouched; once there is room the next run swaps
// it in, although it downloads nothing.
void LauncherOwnFilesTest::fullDiskFailsTheSwapBeforeAnythingMoved()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs as a full disk needs root");
    Sandbox sandbox;
    SmallDisk disk(sandbox, "6m");
    QVERIFY(disk.mounted());
    ServerTree release;
    writeRelease(release, 1, smallArchive);
    const QByteArray live = randomBytes(2 * 1024 * 1024, 1);
    const QByteArray next = randomBytes(2 * 1024 * 1024, 2);
    release.write(QStringLiteral("Launcher_new"), next);
    release.publish();
    PatchServer server(release);
    writePatchConfiguration(sandbox, {server.endpoint()});
    sandbox.write(QStringLiteral("Launcher"), live);
    // What else lies on the player's disk: room for the download, not the copy.
    sandbox.write(QStringLiteral("screenshots.dat"), randomBytes(1200 * 1024, 3));

    RecordingWindow window;
    run(window);
    const QStringList lines = window.statusLines();
    QVERIFY2(lines.contains(notCopied), qPrintable(lines.join('\n')));
    QVERIFY2(!lines.contains(QStringLiteral("Update finished sucessfully.")), qPrintable(lines.join('\n')));
    QCOMPARE(lastStatusLines(window, 1), QStringList{QStringLiteral("System error char* exception - update failed!")});
    QCOMPARE(sandbox.read(QStringLiteral("Launcher")), live);
    QCOMPARE(sandbox.read(QStringLiteral("Launcher_new")), next);
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("Launcher_old"))));
    QCOMPARE(QDir(sandbox.root()).entryList({QStringLiteral("*.tavren-part")}, QDir::AllEntries | QDir::Hidden),
             QStringList{});

    QVERIFY(disk.grow("16m"));
    RecordingWindow next_run;
    run(next_run);
    QVERIFY2(next_run.statusLines().contains(copied), qPrintable(next_run.statusLines().join('\n')));
    QVERIFY(next_run.values(QStringLiteral("ReloadNews")).contains(QStringLiteral("RestartLauncher.rtf")));
    QCOMPARE(sandbox.read(QStringLiteral("Launcher")), next);
    QCOMPARE(sandbox.read(QStringLiteral("Launcher_old")), live);
    QVERIFY(!next_run.statusLines().last().endsWith(QLatin1String("update failed!")));
}

// A run ended after the engine recorded the delivered launcher and before
// the swap: the next run, which has nothing to download, makes the swap with
// the restart notice.
void LauncherOwnFilesTest::swapCutShortIsFinishedByTheNextRun()
{
    Sandbox sandbox;
    ServerTree release;
    writeRelease(release, 1, smallArchive);
    release.write(QStringLiteral("Launcher_new"), "launcher 2");
    release.publish();
    PatchServer server(release);
    writePatchConfiguration(sandbox, {server.endpoint()});
    sandbox.write(QStringLiteral("Launcher"), "launcher 1");
    {
        RecordingWindow window;
        run(window);
        QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
        QCOMPARE(sandbox.read(QStringLiteral("Launcher")), QByteArray("launcher 2"));
    }
    // As the installation is when the swap never happened.
    QVERIFY(QFile::remove(sandbox.path(QStringLiteral("Launcher_old"))));
    sandbox.write(QStringLiteral("Launcher"), "launcher 1");

    RecordingWindow window;
    run(window);
    QVERIFY2(window.statusLines().contains(copied), qPrintable(window.statusLines().join('\n')));
    QVERIFY(window.values(QStringLiteral("ReloadNews")).contains(QStringLiteral("RestartLauncher.rtf")));
    QCOMPARE(window.statusLines().last(), QStringLiteral("No new updates on server."));
    QCOMPARE(sandbox.read(QStringLiteral("Launcher")), QByteArray("launcher 2"));
    QCOMPARE(sandbox.read(QStringLiteral("Launcher_old")), QByteArray("launcher 1"));

    // Swapped in once: the run after that has nothing to do.
    RecordingWindow after;
    run(after);
    QVERIFY(!after.statusLines().contains(copied));
}

// A first run is thorough and, with removal on, takes every file the release
// does not list. The launcher's own files, the channels' configuration and the
// folders that hold them stay; the rest goes.
void LauncherOwnFilesTest::removalSparesWhatTheInstallationNeeds()
{
    Sandbox sandbox;
    ServerTree release;
    writeRelease(release, 1, smallArchive);
    PatchServer server(release);
    writePatchConfiguration(sandbox, {server.endpoint()}, {}, "IcePatch2.Remove=1\n");
    const QMap<QString, bool> stays{
        {QStringLiteral("patch.conf"), true},
        {QStringLiteral("patch_stable.conf"), true},
        {QStringLiteral("patch_testing.conf"), true},
        {QStringLiteral("Launcher"), true},
        {QStringLiteral("Launcher_new"), true},
        {QStringLiteral("Launcher_old"), true},
        {QStringLiteral("libTavrenPatch.so"), true},
        {QStringLiteral("libIce.so.37_old"), true},
        {QStringLiteral("plugins/platforms/libqxcb.so"), true},
        {QStringLiteral("plugins/platforms_new/libqxcb.so"), true},
        {QStringLiteral("stray.txt"), false},
        {QStringLiteral("plugins/platforms/libstray.so"), false},
        {QStringLiteral("q/PublicRelease/dropped.q"), false},
        {QStringLiteral("Launcher.bak"), false},
    };
    for (auto file = stays.cbegin(); file != stays.cend(); ++file)
        if (file.key() != QLatin1String("patch.conf"))
            sandbox.write(file.key(), file.key().toUtf8());

    RecordingWindow window;
    run(window);
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    for (auto file = stays.cbegin(); file != stays.cend(); ++file)
        QVERIFY2(QFileInfo::exists(sandbox.path(file.key())) == file.value(), qPrintable(file.key()));

    // The next run still reads the channel's file.
    RecordingWindow next;
    run(next);
    QVERIFY(!next.statusLines().contains(QStringLiteral("Warning: patch.conf not found - using built in defaults")));
    QCOMPARE(next.statusLines().last(), QStringLiteral("No new updates on server."));
}

// The marker of a verification pass that did not finish makes the next run
// verify, even with nothing to download: what the release dropped goes then,
// not only at the next forced run.
void LauncherOwnFilesTest::verificationCutShortIsMadeByTheNextRun()
{
    Sandbox sandbox;
    ServerTree release;
    writeRelease(release, 1, smallArchive);
    PatchServer server(release);
    writePatchConfiguration(sandbox, {server.endpoint()});
    {
        RecordingWindow window;
        run(window);
        QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
        QVERIFY(!QFileInfo::exists(sandbox.path(marker)));
    }
    sandbox.write(QStringLiteral("q/PublicRelease/dropped.q"), "a file the release no longer has");
    {
        RecordingWindow window;
        run(window);
        QCOMPARE(window.statusLines().last(), QStringLiteral("No new updates on server."));
        QVERIFY(QFileInfo::exists(sandbox.path(QStringLiteral("q/PublicRelease/dropped.q"))));
    }

    sandbox.write(marker, QByteArray());
    RecordingWindow window;
    run(window);
    QVERIFY(
        window.values(QStringLiteral("SetWorkingOnText")).contains(QStringLiteral("Patch server filelist - verify")));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("q/PublicRelease/dropped.q"))));
    QVERIFY(!QFileInfo::exists(sandbox.path(marker)));
}

QTEST_GUILESS_MAIN(LauncherOwnFilesTest)
#include "LauncherOwnFiles_test.moc"
