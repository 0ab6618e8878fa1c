// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/feedback/DialogPatcherFeedback.h"
#include "launcher/fileops/LauncherFiles.h"

#include "support/CallList.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <QSettings>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Reads the value back from the settings, not from the window, so the tests see what was really
// stored. A missing entry gives an empty string.
QString storedLicenseAcceptance()
{
    return userSettings().value(QStringLiteral("LicenseAccepted")).toString();
}

} // namespace

// Each test calls the patcher callbacks on a DialogPatcherFeedback and compares the window calls
// they cause, as texts of operation and value in order. The object keeps state between callbacks,
// such as the name of the current file and the counts, so several tests run a whole sequence first
// and clear the recorded calls before the one they check. The phases share one progress bar: the
// file list covers 0 to 10, the download 10 to 50 and the checksums 50 to 100 in the ordinary
// cases.
class DialogPatcherFeedbackTest : public QObject {
    Q_OBJECT

private slots:
    void reportsPhases_data();
    void reportsPhases();
    void startsFileDownload_data();
    void startsFileDownload();
    void reportsDownloadProgress_data();
    void reportsDownloadProgress();
    void countsChecksummedFiles_data();
    void countsChecksummedFiles();
    void showsFileListProgress_data();
    void showsFileListProgress();
    void notesLicenceAndLauncher_data();
    void notesLicenceAndLauncher();
    void clearsLicenceEvenWhenItCannotBeStored();
    void countsPatchedFilesOfAllPatchers();
    void letsAClosedWindowEndTheRun();
};

void DialogPatcherFeedbackTest::reportsPhases_data()
{
    // Holds the name of the method to call; the test picks the call by comparing this text.
    QTest::addColumn<QString>("callback");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("noFileSummary") << "noFileSummary"
                                   << QStringList{"AddStatusText: File summary not found -  performing thorough patch"};
    QTest::newRow("checksumStart") << "checksumStart"
                                   << QStringList{"AddStatusText: Calculating checksum",
                                                  "SetProgressText: Checksum calculated of 0 files",
                                                  "SetWorkingOnText: "};
    QTest::newRow("checksumEnd") << "checksumEnd"
                                 << QStringList{"SetProgressBar: 100", "AddStatusText: Done calculating checksum",
                                                "SetProgressText: ", "SetWorkingOnText: "};
    QTest::newRow("fileListStart") << "fileListStart"
                                   << QStringList{"AddStatusText: Reading file list", "SetProgressText: 0%"};
    QTest::newRow("fileListEnd") << "fileListEnd"
                                 << QStringList{"AddStatusText: Done reading file list",
                                                "SetProgressText: ", "SetWorkingOnText: "};
    QTest::newRow("patchEnd") << "patchEnd" << QStringList{"SetWorkingOnText: Unpacking files"};
    // The closing messages appear even when no file was patched, and the returned count is then 0.
    QTest::newRow("filesPatched with nothing patched")
        << "filesPatched" << QStringList{"AddStatusText: Patching finished", "SetProgressText: ", "SetWorkingOnText: "};
}

void DialogPatcherFeedbackTest::reportsPhases()
{
    QFETCH(QString, callback);
    QFETCH(QStringList, calls);

    RecordingWindow window;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);
    // The comparison with the expected calls stands after the whole chain, so a row whose name
    // matches no branch fails there for lack of calls.
    if (callback == "noFileSummary")
        QVERIFY(feedback->noFileSummary("no summary file"));
    else if (callback == "checksumStart")
        QVERIFY(feedback->checksumStart());
    else if (callback == "checksumEnd")
        QVERIFY(feedback->checksumEnd());
    else if (callback == "fileListStart")
        QVERIFY(feedback->fileListStart());
    else if (callback == "fileListEnd")
        QVERIFY(feedback->fileListEnd());
    else if (callback == "patchEnd")
        QVERIFY(feedback->patchEnd());
    else if (callback == "filesPatched")
        QCOMPARE(feedback->filesPatched(), 0);
    QCOMPARE(callList(window), calls);
}

void DialogPatcherFeedbackTest::startsFileDownload_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("workingOn");
    QTest::addColumn<QString>("progress");

    // 5000000 / 1024 is 4882.8 and is cut to 4882. The total is exactly 10 * 1024 * 1024 bytes,
    // the largest that is still shown in kB.
    QTest::newRow("file in a subdirectory, kB at the limit")
        << QByteArray("q/PublicRelease/assets.q") << qint64(5000000) << qint64(0) << qint64(10485760)
        << "assets.q.bz2 0 / 4882 kB"
        << "Patch files download: 0 kB / 10240 kB";
    // One byte more than the row before switches both numbers to MB: 10485761 / 1048576 gives 10.
    // A file of 1023 bytes is shown as 0 kB.
    QTest::newRow("path without a directory, MB above the limit")
        << QByteArray("License.rtf") << qint64(1023) << qint64(0) << qint64(10485761) << "License.rtf.bz2 0 / 0 kB"
        << "Patch files download: 0 MB / 10 MB";
    // Both sizes lie above 2147483647, so they would turn negative in a signed 32-bit number.
    // 3221225472 / 1024 is 3145728, and 2147483648 / 1048576 is 2048.
    QTest::newRow("beyond 32 bits") << QByteArray("q/PublicRelease/assets.q") << qint64(3221225472)
                                    << qint64(2147483648) << qint64(3221225472) << "assets.q.bz2 0 / 3145728 kB"
                                    << "Patch files download: 2048 MB / 3072 MB";
    // The literals are split before "e.q" because a hexadecimal escape takes in every hex digit
    // that follows, and 'e' is one.
    QTest::newRow("UTF-8 name") << QByteArray("Code/Gr\xc3\xb6\xc3\x9f"
                                              "e.q")
                                << qint64(2048) << qint64(1024) << qint64(4096)
                                << QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                     "e.q.bz2 0 / 2 kB")
                                << "Patch files download: 1 kB / 4 kB";
}

void DialogPatcherFeedbackTest::startsFileDownload()
{
    QFETCH(QByteArray, path);
    QFETCH(qint64, size);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, workingOn);
    QFETCH(QString, progress);

    // The row with License.rtf makes patchStart() store a setting, so the test needs the sandbox's
    // settings.
    Sandbox sandbox;
    RecordingWindow window;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);
    QVERIFY(feedback->patchStart(path.toStdString(), size, done, total));
    // Only the last two calls are compared, because the first patchStart() of an object also adds
    // a status line before them.
    QCOMPARE(callList(window).last(2), (QStringList{"SetWorkingOnText: " + workingOn, "SetProgressText: " + progress}));
    // Starting a file leaves the bar where it is; it moves with patchProgress().
    QCOMPARE(window.count("SetProgressBar"), 0);
}

void DialogPatcherFeedbackTest::reportsDownloadProgress_data()
{
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    // The expected values fit 10 + done / (total / 40) in whole numbers. For 2000 of 4000 bytes
    // that is 10 + 2000 / 100 = 30.
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("workingOn");
    QTest::addColumn<QString>("progress");

    // pos and size describe the current file, done and total the whole download. 1000 bytes of the
    // file are still 0 kB, while 2000 of 4000 bytes in total are shown as 1 kB of 3 kB.
    QTest::newRow("half of 4000 bytes") << qint64(1000) << qint64(2048) << qint64(2000) << qint64(4000) << 30
                                        << "assets.q.bz2 0 / 2 kB"
                                        << "Patch files download: 1 kB / 3 kB";
    QTest::newRow("start") << qint64(0) << qint64(1600) << qint64(0) << qint64(1600) << 10 << "assets.q.bz2 0 / 1 kB"
                           << "Patch files download: 0 kB / 1 kB";
    QTest::newRow("end of a total of 1600")
        << qint64(1600) << qint64(1600) << qint64(1600) << qint64(1600) << 50 << "assets.q.bz2 1 / 1 kB"
        << "Patch files download: 1 kB / 1 kB";
    // 79 / 40 is cut to 1, so the steps are too small and the bar ends at 10 + 79 / 1 = 89 instead
    // of 50. The test keeps this result.
    QTest::newRow("end of a total of 79 ends higher")
        << qint64(79) << qint64(79) << qint64(79) << qint64(79) << 89 << "assets.q.bz2 0 / 0 kB"
        << "Patch files download: 0 kB / 0 kB";
    // Half of 3 GiB: 1610612736 / 1024 is 1572864 for the file, and 1610612736 / 1048576 is 1536
    // for the total.
    QTest::newRow("beyond 32 bits") << qint64(1610612736) << qint64(3221225472) << qint64(1610612736)
                                    << qint64(3221225472) << 30 << "assets.q.bz2 1572864 / 3145728 kB"
                                    << "Patch files download: 1536 MB / 3072 MB";
    QTest::newRow("kB form at the limit") << qint64(1048576) << qint64(10485760) << qint64(10485760) << qint64(10485760)
                                          << 50 << "assets.q.bz2 1024 / 10240 kB"
                                          << "Patch files download: 10240 kB / 10240 kB";
    QTest::newRow("MB form above it") << qint64(0) << qint64(10485761) << qint64(10485761) << qint64(10485761) << 50
                                      << "assets.q.bz2 0 / 10240 kB"
                                      << "Patch files download: 10 MB / 10 MB";
    // Below 40 bytes total / 40 would be 0 and could not be divided by. These three rows expect
    // the even course from 10 to 50 instead; for 20 of 39 bytes, 20 * 40 / 39 is 20, which gives
    // 30.
    QTest::newRow("total under 40 bytes, start")
        << qint64(0) << qint64(39) << qint64(0) << qint64(39) << 10 << "assets.q.bz2 0 / 0 kB"
        << "Patch files download: 0 kB / 0 kB";
    QTest::newRow("total under 40 bytes, half")
        << qint64(20) << qint64(39) << qint64(20) << qint64(39) << 30 << "assets.q.bz2 0 / 0 kB"
        << "Patch files download: 0 kB / 0 kB";
    QTest::newRow("total under 40 bytes, end")
        << qint64(39) << qint64(39) << qint64(39) << qint64(39) << 50 << "assets.q.bz2 0 / 0 kB"
        << "Patch files download: 0 kB / 0 kB";
    // With a total of 0 there is nothing to divide by, and the download counts as complete at 50.
    QTest::newRow("total of nothing") << qint64(0) << qint64(0) << qint64(0) << qint64(0) << 50
                                      << "assets.q.bz2 0 / 0 kB"
                                      << "Patch files download: 0 kB / 0 kB";
    // The bar clamps what it is given; the value must not wrap round to a negative one first.
    QTest::newRow("done far beyond the total")
        << qint64(0) << qint64(40) << (qint64(1) << 62) << qint64(40) << 2147483647 << "assets.q.bz2 0 / 0 kB"
        << "Patch files download: 4503599627370496 kB / 0 kB";
}

void DialogPatcherFeedbackTest::reportsDownloadProgress()
{
    QFETCH(qint64, pos);
    QFETCH(qint64, size);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    // The bar takes an int. In the last row 2^62 bytes are far more than an int can hold, so the
    // expected value is the largest int, 2147483647.
    QFETCH(int, bar);
    QFETCH(QString, workingOn);
    QFETCH(QString, progress);

    Sandbox sandbox;
    RecordingWindow window;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);
    // patchProgress() is not given a path, so the file name it shows comes from this call. Without
    // it the expected "assets.q.bz2" could not appear.
    QVERIFY(feedback->patchStart("q/PublicRelease/assets.q", size, 0, total));
    // Drops the calls made by patchStart(), so that the comparison covers patchProgress() alone.
    window.clear();

    QVERIFY(feedback->patchProgress(pos, size, done, total));
    QCOMPARE(callList(window),
             (QStringList{"SetProgressBar: " + QString::number(bar), "SetWorkingOnText: " + workingOn,
                          "SetProgressText: " + progress}));
}

void DialogPatcherFeedbackTest::countsChecksummedFiles_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("bar");

    // The expected values fit 50 + files / 14 in whole numbers: file 1 gives 50, file 14 gives 51,
    // and file 700 gives 50 + 50 = 100.
    QTest::newRow("first file") << 1 << 50;
    QTest::newRow("14th file") << 14 << 51;
    QTest::newRow("700th file") << 700 << 100;
    // 50 + 714 / 14 is 101. The number of files is not known to the callback, and the value is
    // passed to the window without a limit.
    QTest::newRow("714th file exceeds the bar") << 714 << 101;
}

void DialogPatcherFeedbackTest::countsChecksummedFiles()
{
    QFETCH(int, files);
    QFETCH(int, bar);

    RecordingWindow window;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);
    // A second phase starts counting afresh.
    QVERIFY(feedback->checksumStart());
    // This file must be forgotten at the next checksumStart(); otherwise the row for the first
    // file would report 2.
    QVERIFY(feedback->checksumProgress("Code/first.dll"));
    QVERIFY(feedback->checksumStart());
    // Runs files - 1 times, so the checked call below is number "files". For 1 the loop does not
    // run at all.
    for (int i = 1; i < files; ++i)
        QVERIFY(feedback->checksumProgress("Code/Gameclient/file.dll"));
    window.clear();

    QVERIFY(feedback->checksumProgress("q/PublicRelease/assets.q"));
    // The count covers each file of the phase, but the working text names only the current one,
    // without its folder.
    QCOMPARE(callList(window),
             (QStringList{"SetProgressBar: " + QString::number(bar),
                          "SetProgressText: Checksum calculated of " + QString::number(files) + " files",
                          "SetWorkingOnText: assets.q: Calculating checksum..."}));
}

void DialogPatcherFeedbackTest::showsFileListProgress_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("0") << 0 << QStringList{"SetProgressBar: 0", "SetProgressText: 0%"};
    // The bar gets a tenth of the percentage with the rest cut off, so 9 gives 0 and 55 gives 5,
    // while the text keeps the exact number.
    QTest::newRow("9") << 9 << QStringList{"SetProgressBar: 0", "SetProgressText: 9%"};
    QTest::newRow("55") << 55 << QStringList{"SetProgressBar: 5", "SetProgressText: 55%"};
    QTest::newRow("100") << 100 << QStringList{"SetProgressBar: 10", "SetProgressText: 100%"};
}

void DialogPatcherFeedbackTest::showsFileListProgress()
{
    QFETCH(int, percent);
    QFETCH(QStringList, calls);

    RecordingWindow window;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);
    QVERIFY(feedback->fileListProgress(percent));
    QCOMPARE(callList(window), calls);
}

void DialogPatcherFeedbackTest::notesLicenceAndLauncher_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("licenseAccepted");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("newLauncher");

    // Only this exact path at the top of the installation counts as the licence. The next two
    // rows, with a folder in front or a small first letter, leave the acceptance as it was.
    QTest::newRow("licence") << QByteArray("License.rtf") << false << "No" << false;
    QTest::newRow("licence in a subdirectory") << QByteArray("docs/License.rtf") << true << "Yes" << false;
    QTest::newRow("licence in other letter case") << QByteArray("license.rtf") << true << "Yes" << false;
    // The launcher program this platform delivers: "Launcher_new" here,
    // "Launcher_new.exe" on Windows.
    const QByteArray launcher = deliveredLauncher().toUtf8();
    // As with the licence, the whole path has to match: the two rows after this one change only
    // the folder or the letter case and leave the flag unset.
    QTest::newRow("new launcher") << launcher << true << "Yes" << true;
    QTest::newRow("new launcher in a subdirectory") << "Code/" + launcher << true << "Yes" << false;
    QTest::newRow("new launcher in other letter case") << launcher.toLower() << true << "Yes" << false;
    QTest::newRow("another platform's launcher") << QByteArray("Launcher_new.exe") << true << "Yes" << false;
    // Ending in "_new" is not enough to be taken for the launcher.
    QTest::newRow("a new library") << QByteArray("libIce.so.37_new") << true << "Yes" << false;
}

void DialogPatcherFeedbackTest::notesLicenceAndLauncher()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, licenseAccepted);
    QFETCH(QString, stored);
    QFETCH(bool, newLauncher);

    Sandbox sandbox;
    // Stored as accepted at first, so that a "Yes" at the end means the entry was not touched and
    // a "No" means that patchStart() wrote it.
    sandbox.seedSettings({{"LicenseAccepted", "Yes"}});
    RecordingWindow window;
    // The window's own flag starts as true for the same reason: both places have to change
    // together.
    window.licenseAccepted = true;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);

    QVERIFY(feedback->patchStart(path.toStdString(), 100, 0, 100));
    QCOMPARE(window.licenseAccepted.load(), licenseAccepted);
    QCOMPARE(storedLicenseAcceptance(), stored);
    QCOMPARE(window.new_launcher.load(), newLauncher);
    // The single line also shows that storing the setting succeeded, as a failure would add a
    // warning.
    QCOMPARE(window.statusLines(), QStringList{"Start patching"});

    // Nothing of this object ever clears the launcher flag again.
    QVERIFY(feedback->patchEnd());
    // An ordinary file follows, to see whether starting it resets the flag that the first file may
    // have set.
    QVERIFY(feedback->patchStart("Launcher.exe", 100, 100, 200));
    // Two files were started but only one reached patchEnd(), so the count is 1: it is the end of
    // a file that counts.
    QCOMPARE(feedback->filesPatched(), 1);
    QCOMPARE(window.new_launcher.load(), newLauncher);
}

void DialogPatcherFeedbackTest::clearsLicenceEvenWhenItCannotBeStored()
{
    Sandbox sandbox;
    // Makes the attempt to store the acceptance fail, while the object itself works as usual.
    sandbox.makeSettingsUnwritable();
    RecordingWindow window;
    window.licenseAccepted = true;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);

    QVERIFY(feedback->patchStart("License.rtf", 3000, 0, 3000));
    // The window's flag is cleared whether or not the setting could be stored, so this run no
    // longer treats the licence as accepted.
    QCOMPARE(window.licenseAccepted.load(), false);
    // The warning comes after the opening line and before the file's own texts, and patchStart()
    // still returned true, so the failure does not end the patch. 3000 / 1024 is shown as 2 kB.
    QCOMPARE(callList(window),
             (QStringList{"AddStatusText: Start patching",
                          "AddStatusText: Warning - Saving 'LicenseAccpeted' value in registry failed",
                          "SetWorkingOnText: License.rtf.bz2 0 / 2 kB",
                          "SetProgressText: Patch files download: 0 kB / 2 kB"}));
}

void DialogPatcherFeedbackTest::countsPatchedFilesOfAllPatchers()
{
    Sandbox sandbox;
    RecordingWindow window;
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);
    // Takes one file of 2048 bytes through start, progress and end. A failed QVERIFY in here
    // returns only from the lambda; the failure is recorded, but the test itself goes on.
    const auto patchOne = [&](const std::string& path) {
        QVERIFY(feedback->patchStart(path, 2048, 0, 2048));
        QVERIFY(feedback->patchProgress(2048, 2048, 2048, 2048));
        QVERIFY(feedback->patchEnd());
    };

    // The prepatch patcher fetches the delta, then the full patch three files.
    QVERIFY(feedback->fileListStart());
    patchOne("q/PublicRelease/assets_10432.delta");
    QVERIFY(feedback->fileListEnd());
    // A new file list begins on the same object. It must reset neither the count of patched files
    // nor the note that patching has started.
    QVERIFY(feedback->fileListStart());
    patchOne("tavrennews.rtf");
    patchOne("License.rtf");
    patchOne("Code/Gameclient/win32/GameClient/Binary/GameClient.exe");
    // "Start patching" appears once for four files, at the first of them, while each file list
    // adds its own line.
    QCOMPARE(window.statusLines(),
             (QStringList{"Reading file list", "Start patching", "Done reading file list", "Reading file list"}));
    window.clear();

    // One file before the second file list and three after it add up to 4.
    QCOMPARE(feedback->filesPatched(), 4);
    QCOMPARE(callList(window),
             (QStringList{"AddStatusText: Patching finished", "SetProgressText: ", "SetWorkingOnText: "}));
    // Asking does not reset the count, so a second call gives the same number.
    QCOMPARE(feedback->filesPatched(), 4);
}

void DialogPatcherFeedbackTest::letsAClosedWindowEndTheRun()
{
    RecordingWindow window;
    // From here on each call to the window throws, as if the window had been closed at that
    // moment.
    window.onCall = [](const RecordingWindow::Call&) { throw WindowClosed(); };
    DialogPatcherFeedbackPtr feedback = new DialogPatcherFeedback(window);

    // The exception has to come out of the callback unchanged. Catching it and returning a value
    // would hide from the caller why the run ended.
    QVERIFY_THROWS_EXCEPTION(WindowClosed, feedback->patchStart("License.rtf", 1, 0, 1));
    // The same object is used again after the first exception, and a callback of another phase
    // passes the exception on as well.
    QVERIFY_THROWS_EXCEPTION(WindowClosed, feedback->checksumProgress("a"));
}

QTEST_GUILESS_MAIN(DialogPatcherFeedbackTest)
#include "DialogPatcherFeedback_test.moc"
