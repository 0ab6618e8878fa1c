// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/InUseReplacement.h"

#include "launcher/installation/InstallRoot.h"

#include "support/CallList.h"
#include "support/FileEntries.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// A file size limit stands in for a full disk: as root, writes fail no other way.
constexpr rlim_t diskFull = 16 * 1024;
// Four times the 16 KiB limit, so no copy of it can finish under diskFull. It also differs from
// bigOld in length and letter, so a mixed-up file shows in the comparison.
const QByteArray bigNew(64 * 1024, 'N');
const QByteArray bigOld(32 * 1024, 'O');

// Lowers the limit on the size of written files while it lives.
class FileSizeLimit {
public:
    // Zero means no limit of its own, not a limit of zero bytes, so rows without a full disk can
    // use the same guard.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Read before the early return, because the destructor restores _previous in either case.
        if (::getrlimit(RLIMIT_FSIZE, &_previous) != 0)
            qFatal("getrlimit failed");
        if (bytes == 0)
            return;
        rlimit lowered = _previous;
        // Only the soft limit goes down. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        lowered.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
            qFatal("setrlimit failed");
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &_previous); }
    // A copy would put the old limit back when it dies, while the original still counts on the
    // lowered one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _previous{};
};

// The calls that change names in the installation, counted in a child
// process that is killed just before the one numbered killBefore: the test
// cuts the replacement short at each of its steps in turn, as a kill or a
// closed window can.
int namingCalls = 0;
// Zero outside the forked children, where the wrappers below only forward. The parent therefore
// never advances namingCalls, and each child starts counting from zero.
int killBefore = 0;

// With killBefore at 3 the first two calls go through and the third never happens. SIGKILL cannot
// be caught, so no destructor or clean-up in the child tidies the directory first.
void countNamingCall()
{
    if (killBefore > 0 && ++namingCalls == killBefore)
        ::raise(SIGKILL);
}

// RTLD_NEXT looks past this program to the next definition of the name, the C library's. Calling
// the function by its plain name would enter the wrapper again without end.
template<typename Function>
Function realFunction(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A path that
// cannot be examined gives 0, which no expected mode here equals.
mode_t permissionsOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

} // namespace

// Defined in the program under the C library's name, this takes the place of the library's
// function for calls resolved by the dynamic linker. Counting comes before forwarding, so a kill
// leaves this rename undone.
extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    countNamingCall();
    static const auto real = realFunction<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDirectory, from, toDirectory, to);
}

extern "C" int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags)
{
    countNamingCall();
    static const auto real = realFunction<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromDirectory, from, toDirectory, to, flags);
}

// Removals count as steps too, whatever the flags. The parent's own removals pass through
// uncounted, since killBefore is zero there.
extern "C" int unlinkat(int directory, const char* name, int flags)
{
    countNamingCall();
    static const auto real = realFunction<int (*)(int, const char*, int)>("unlinkat");
    return real(directory, name, flags);
}

// Each test places files in a Sandbox of its own, runs the replacement or the clean-up on it and
// then looks at what is on disk. The two tests about an abrupt end fork, so that the child dies in
// the middle of the work while the parent survives to inspect the directory and run the recovery.
class InUseReplacementTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replacesFile_data();
    void replacesFile();
    void keepsPermissionBits_data();
    void keepsPermissionBits();
    void copyCutShortIsRemovedByTheNextCleanUp();
    void killedAtEachStepLeavesAWholeProgram();
    void cleanUpRemovesOnlyLeftovers();
};

// Qt Test calls this once, before the first test function. An ignored signal stays ignored across
// fork, which is why a child that is meant to die of it has to restore the default.
void InUseReplacementTest::initTestCase()
{
    // Writing past the size limit should fail the write, not end the test.
    std::signal(SIGXFSZ, SIG_IGN);
}

void InUseReplacementTest::replacesFile_data()
{
    QTest::addColumn<QString>("srcFile");
    QTest::addColumn<QString>("dstFile");
    QTest::addColumn<QString>("oldFile");
    QTest::addColumn<FileEntries>("before");
    // In bytes; zero runs the row without a limit.
    QTest::addColumn<quint64>("fileSizeLimit");
    // True only for InUseReplacement::Replaced. False covers both nothing to replace and a failed
    // copy, and the calls column tells them apart: no lines for the first, an error line for the
    // second.
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<FileEntries>("after");

    const QString launcherNew = QStringLiteral("Launcher_new.exe");
    const QString launcher = QStringLiteral("Launcher.exe");
    const QString launcherOld = QStringLiteral("Launcher_old.exe");
    const QString iceNew = QStringLiteral("ice30_new.dll");
    const QString ice = QStringLiteral("ice30.dll");
    const QString iceOld = QStringLiteral("ice30_old.dll");
    const QString launcherCopied =
        QStringLiteral("AddStatusText: Successfully copied Launcher_new.exe to Launcher.exe");
    const QString launcherNotCopied =
        QStringLiteral("AddStatusText: Error: Renaming Launcher_new.exe to Launcher.exe failed: "
                       "Couldn't copy Launcher_new.exe to Launcher.exe");
    const QString oldNotDeleted =
        QStringLiteral("AddStatusText: Warning: Renaming Launcher_new.exe to Launcher.exe failed: "
                       "Couldn't delete Launcher_old.exe");
    const QString notMoved = QStringLiteral("AddStatusText: Warning: Renaming Launcher_new.exe to Launcher.exe failed: "
                                            "Couldn't move Launcher.exe to Launcher_old.exe");

    // Without a delivered file the call does nothing and reports nothing, and the backup from an
    // earlier update stays.
    QTest::newRow("srcFile missing") << launcherNew << launcher << launcherOld
                                     << FileEntries{{"Launcher.exe", "v1"}, {"Launcher_old.exe", "v0"}} << quint64(0)
                                     << false << QStringList{}
                                     << FileEntries{{"Launcher.exe", "v1"}, {"Launcher_old.exe", "v0"}};
    // Were the swap made here, v2 would be moved over the backup and v1, the only older version,
    // would be lost.
    QTest::newRow("equal files keep the old file")
        << launcherNew << launcher << launcherOld
        << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", "v2"}, {"Launcher_old.exe", "v1"}} << quint64(0)
        << false << QStringList{}
        << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", "v2"}, {"Launcher_old.exe", "v1"}};
    QTest::newRow("first update of the launcher")
        << launcherNew << launcher << launcherOld << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", "v1"}}
        << quint64(0) << true << QStringList{launcherCopied}
        << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", "v2"}, {"Launcher_old.exe", "v1"}};
    // The versions move along by one: v2 becomes the old file, v3 takes its place and v1 is gone.
    QTest::newRow("library update deletes the previous old file")
        << iceNew << ice << iceOld
        << FileEntries{{"ice30_new.dll", "ice v3"}, {"ice30.dll", "ice v2"}, {"ice30_old.dll", "ice v1"}} << quint64(0)
        << true << QStringList{"AddStatusText: Successfully copied ice30_new.dll to ice30.dll"}
        << FileEntries{{"ice30_new.dll", "ice v3"}, {"ice30.dll", "ice v3"}, {"ice30_old.dll", "ice v2"}};
    // With no ice30.dll yet, the comparison and the move to the old name both fail. They are only
    // warnings: the copy goes on, the result is Replaced, and no old file appears.
    QTest::newRow("library delivered for the first time")
        << iceNew << ice << iceOld << FileEntries{{"ice30_new.dll", "ice v3"}} << quint64(0) << true
        << QStringList{"AddStatusText: FileError: Could not open file 'ice30.dll': No such file or directory\n"
                       "   at FileCompare",
                       "AddStatusText: Warning: fileCompare(ice30_new.dll, ice30.dll) failed",
                       "AddStatusText: Warning: Renaming ice30_new.dll to ice30.dll failed: "
                       "Couldn't move ice30.dll to ice30_old.dll",
                       "AddStatusText: Successfully copied ice30_new.dll to ice30.dll"}
        << FileEntries{{"ice30_new.dll", "ice v3"}, {"ice30.dll", "ice v3"}};
    // A directory under the old name can neither be deleted nor be replaced by the moved file. The
    // update still goes through, without keeping v1.
    QTest::newRow("old file that cannot be deleted")
        << launcherNew << launcher << launcherOld
        << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", "v1"}, {"Launcher_old.exe", directoryEntry}}
        << quint64(0) << true << QStringList{oldNotDeleted, notMoved, launcherCopied}
        << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", "v2"}, {"Launcher_old.exe", directoryEntry}};
    // Treated like a missing delivery: no message, and nothing moves.
    QTest::newRow("a directory is no replacement")
        << launcherNew << launcher << launcherOld
        << FileEntries{{"Launcher_new.exe", directoryEntry}, {"Launcher.exe", "v1"}, {"Launcher_old.exe", "v0"}}
        << quint64(0) << false << QStringList{}
        << FileEntries{{"Launcher_new.exe", directoryEntry}, {"Launcher.exe", "v1"}, {"Launcher_old.exe", "v0"}};
    // The copy is made before any name changes, so a full disk leaves the
    // program in use and its backup as they were.
    QTest::newRow("disk full during the copy: nothing moves")
        << launcherNew << launcher << launcherOld
        << FileEntries{{"Launcher_new.exe", bigNew}, {"Launcher.exe", bigOld}, {"Launcher_old.exe", "v0"}}
        << quint64(diskFull) << false << QStringList{launcherNotCopied}
        << FileEntries{{"Launcher_new.exe", bigNew}, {"Launcher.exe", bigOld}, {"Launcher_old.exe", "v0"}};
}

void InUseReplacementTest::replacesFile()
{
    QFETCH(QString, srcFile);
    QFETCH(QString, dstFile);
    QFETCH(QString, oldFile);
    QFETCH(FileEntries, before);
    QFETCH(quint64, fileSizeLimit);
    QFETCH(bool, result);
    QFETCH(QStringList, calls);
    QFETCH(FileEntries, after);

    Sandbox sandbox;
    placeEntries(sandbox, before);
    RecordingWindow window;

    const InstallRoot root(sandbox.root().toStdString());
    bool replaced = false;
    {
        // The inner block ends the limit before the checks, so that reading back and logging run
        // under the normal limit. The files were placed earlier for the same reason, since bigNew
        // and bigOld both exceed it.
        FileSizeLimit limit(fileSizeLimit);
        replaced = copyFileInUse(window, root, srcFile, dstFile, oldFile) == InUseReplacement::Replaced;
    }
    QCOMPARE(replaced, result);
    // The messages must match in number and order, not merely occur.
    QCOMPARE(callList(window), calls);
    // Compares all that entriesOnDisk reports, so an extra entry fails the row as much as a
    // missing one.
    QCOMPARE(describeEntries(entriesOnDisk(sandbox)), describeEntries(after));
}

void InUseReplacementTest::keepsPermissionBits_data()
{
    QTest::addColumn<FileEntries>("before");

    QTest::newRow("replacing a file") << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", "v1"}};
    QTest::newRow("first delivery") << FileEntries{{"Launcher_new.exe", "v2"}};
}

void InUseReplacementTest::keepsPermissionBits()
{
    QFETCH(FileEntries, before);

    Sandbox sandbox;
    placeEntries(sandbox, before);
    // Mode 0755 on the delivered file, against 0600 on the program in use below. The two differ so
    // that the result shows whose bits were taken.
    QFile::setPermissions(sandbox.path("Launcher_new.exe"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                              | QFile::ReadOther | QFile::ExeOther);
    // The first delivery has no program whose bits could be set.
    if (before.contains("Launcher.exe"))
        QFile::setPermissions(sandbox.path("Launcher.exe"), QFile::ReadOwner | QFile::WriteOwner);
    RecordingWindow window;

    const InstallRoot root(sandbox.root().toStdString());
    QCOMPARE(copyFileInUse(window, root, "Launcher_new.exe", "Launcher.exe", "Launcher_old.exe"),
             InUseReplacement::Replaced);
    // The delivered file's bits win, also over those of the file it replaces.
    QCOMPARE(permissionsOf(sandbox.path("Launcher.exe")), mode_t(0755));
}

// The process ends in the middle of the copy: the kernel ends it when the
// temporary copy outgrows the file size limit, as abruptly as a killed
// launcher. The program in use is untouched, and what the copy left has a
// name the next run's clean-up recognises.
void InUseReplacementTest::copyCutShortIsRemovedByTheNextCleanUp()
{
    Sandbox sandbox;
    placeEntries(sandbox, FileEntries{{"Launcher_new.exe", bigNew}, {"Launcher.exe", "v1"}});
    const InstallRoot root(sandbox.root().toStdString());
    // The child has a copy of the sandbox object but works in the same directory. It must leave
    // through _exit: a normal return would run the Sandbox destructor and the rest of the test run
    // a second time.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Undoes the SIG_IGN inherited from initTestCase. With it in force the write would merely
        // fail and the child would reach _exit.
        std::signal(SIGXFSZ, SIG_DFL);
        // 16 KiB against a delivered file of 64 KiB, so the copy is cut off about a quarter of the
        // way.
        const rlimit limit{diskFull, diskFull};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RecordingWindow window;
        copyFileInUse(window, root, QStringLiteral("Launcher_new.exe"), QStringLiteral("Launcher.exe"),
                      QStringLiteral("Launcher_old.exe"));
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Shows that the child really died in a write past the limit; an ordinary exit would make the
    // checks below meaningless.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    const QString part = QString::fromStdString(InstallRoot::partNameFor("Launcher.exe"));
    // The unfinished copy has to be there first, or the clean-up below would prove nothing.
    QVERIFY(QFileInfo::exists(sandbox.path(part)));
    QCOMPARE(sandbox.read(QStringLiteral("Launcher.exe")), QByteArray("v1"));

    removeLeftoverSwaps(root, {QStringLiteral("Launcher.exe")});
    QCOMPARE(describeEntries(entriesOnDisk(sandbox)),
             describeEntries(FileEntries{{"Launcher_new.exe", bigNew}, {"Launcher.exe", "v1"}}));
}

// The launcher ends before each call that changes a name in turn, and once
// after all of them. The program's name always holds the whole old or the
// whole new program, the delivered file stays, and the next start's clean-up
// and swap end with the new program in place and the old one kept.
void InUseReplacementTest::killedAtEachStepLeavesAWholeProgram()
{
    // Different lengths and letters, so a partly written or mixed program equals neither.
    const QByteArray live(200 * 1024, 'L');
    const QByteArray next(300 * 1024, 'N');
    bool completed = false;
    // Each round kills one call later, until a child gets through. If the replacement made three
    // counted calls, rounds 1 to 3 would be killed and round 4 would end the loop.
    for (int step = 1; !completed; ++step) {
        // Stops a loop in which no child ever finishes.
        QVERIFY2(step < 20, "the replacement never completed");
        Sandbox sandbox;
        placeEntries(sandbox, FileEntries{{"Launcher_new", next}, {"Launcher", live}, {"Launcher_old", "v0"}});
        const InstallRoot root(sandbox.root().toStdString());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Set in the child's memory only, so the parent's recovery run below is never cut
            // short.
            killBefore = step;
            RecordingWindow window;
            copyFileInUse(window, root, QStringLiteral("Launcher_new"), QStringLiteral("Launcher"),
                          QStringLiteral("Launcher_old"));
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A normal exit means that the step number lies beyond the last counted call.
        completed = WIFEXITED(status);
        QVERIFY2(completed || WTERMSIG(status) == SIGKILL, qPrintable(QString::number(status)));

        const QByteArray program = sandbox.read(QStringLiteral("Launcher"));
        QVERIFY2(program == live || program == next, qPrintable(QStringLiteral("step %1").arg(step)));
        QCOMPARE(sandbox.read(QStringLiteral("Launcher_new")), next);
        // Stricter than the check above: a killed child must leave the old program, a finished one
        // the new. The call that puts the new program in place therefore has to be the last one
        // counted; a counted call added after it, such as a late removal, fails here.
        QCOMPARE(program == next, completed);

        // Both names are passed, so a temporary left for the program or for its backup goes.
        removeLeftoverSwaps(root, {QStringLiteral("Launcher"), QStringLiteral("Launcher_old")});
        RecordingWindow window;
        // After a completed round the files are already equal, so this call must leave the backup
        // alone. After a killed one it makes the swap again.
        copyFileInUse(window, root, QStringLiteral("Launcher_new"), QStringLiteral("Launcher"),
                      QStringLiteral("Launcher_old"));
        // One end state for every round, wherever the cut fell: the backup holds the program that
        // was in use, not v0.
        QCOMPARE(describeEntries(entriesOnDisk(sandbox)),
                 describeEntries(FileEntries{{"Launcher_new", next}, {"Launcher", next}, {"Launcher_old", live}}));
    }
}

// Only the temporary names of the given files go; a link or a directory under
// such a name, and anything else, stays.
void InUseReplacementTest::cleanUpRemovesOnlyLeftovers()
{
    Sandbox sandbox;
    QTemporaryDir outside;
    writeFileBelow(outside.path(), QStringLiteral("target"), "not ours");
    const QString launcherPart = QString::fromStdString(InstallRoot::partNameFor("Launcher.exe"));
    const QString icePart = QString::fromStdString(InstallRoot::partNameFor("ice30.dll"));
    // The temporary name is made from the file name alone and lies in the same folder as its file.
    const QString pluginPart =
        QStringLiteral("plugins/platforms/") + QString::fromStdString(InstallRoot::partNameFor("libqxcb.so"));
    placeEntries(sandbox,
                 FileEntries{{"Launcher.exe", "v1"},
                             {launcherPart, "left by a run that ended"},
                             {icePart, directoryEntry},
                             {pluginPart, "left in a plugin folder"},
                             {"other.tavren-part", "not a name of ours"}});
    // A link under a temporary name that the clean-up is asked about, leading to a file outside
    // the installation.
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("target")),
                        sandbox.path(QString::fromStdString(InstallRoot::partNameFor("bzip2.dll")))));

    const InstallRoot root(sandbox.root().toStdString());
    // The directory's and the link's names are in the list as well, so they survive because of
    // what they are, not because nobody asked for them.
    removeLeftoverSwaps(root,
                        {QStringLiteral("Launcher.exe"), QStringLiteral("ice30.dll"), QStringLiteral("bzip2.dll"),
                         QStringLiteral("plugins/platforms/libqxcb.so")});

    QVERIFY(!QFileInfo::exists(sandbox.path(launcherPart)));
    QVERIFY(!QFileInfo::exists(sandbox.path(pluginPart)));
    QVERIFY(QFileInfo::exists(sandbox.path(icePart)));
    QVERIFY(QFileInfo::exists(sandbox.path(QStringLiteral("other.tavren-part"))));
    // Asks about the link itself; exists() would follow it and answer for the target.
    QCOMPARE(QFileInfo(sandbox.path(QString::fromStdString(InstallRoot::partNameFor("bzip2.dll")))).isSymLink(), true);
    // Still the eight bytes of "not ours": the target was neither removed nor emptied through the
    // link.
    QCOMPARE(QFile(outside.filePath(QStringLiteral("target"))).size(), qint64(8));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(InUseReplacementTest)
#include "InUseReplacement_test.moc"
