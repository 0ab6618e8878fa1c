// SPDX-License-Identifier: GPL-2.0-only
// The installation's door on Windows (and under Wine): symbolic links and
// junctions are never followed, names that would leave the root are refused,
// temporary files come and go under their own names, the lock holds against
// a second holder, a running program is swapped by renaming it aside, and a
// tool starts in the directory it was handed, its arguments intact.

#include "launcher/core/PlatformError.h"
#include "launcher/core/StatusLog.h"
#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/fileops/LauncherFiles.h"
#include "launcher/fileops/LibraryRepair.h"
#include "launcher/installation/InstallRoot.h"
#include "launcher/installation/InstallationLock.h"
#include "launcher/installation/ReadOnlyFile.h"
#include "launcher/process/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <stdexcept>

using namespace Launcher;

// Each test builds a temporary folder, works on it through the launcher's file, lock, library or
// process code, and then checks what is on the disk, often with plain Qt calls so that the result
// does not rest on the class under test. Refusals are expected as exceptions, which a small helper
// turns into a bool. Links and running processes are made with Win32 directly, or with ln under
// Wine. The metatype declared here lets a resolution mode be a column of test data.
Q_DECLARE_METATYPE(Launcher::InstallRoot::Resolution)

namespace {

// Ends the whole run on failure, a short write included: QVERIFY in a helper would only return
// from the helper, and the test would go on with a broken setup.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The marker keeps an unreadable file apart from an empty one, and it shows up as the actual value
// when a comparison fails.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<cannot read>");
}

// True for any std::exception, whatever its cause, so the tests also check that the files are
// unchanged. Other thrown types pass through and fail the test.
template<typename Operation>
bool throws(Operation operation)
{
    try {
        operation();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

// Wine shows a POSIX link only by following it, and cannot remove one
// without removing what it points at: there the door refuses to touch it.
bool underWine()
{
    // ntdll is mapped into every Windows process, so a handle lookup is enough and nothing has to
    // be loaded or freed. Only Wine's ntdll exports this name.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Wine's CreateSymbolicLinkW says yes and makes nothing; its links are POSIX
// ones, which ln makes (Wine starts a Linux program as it is).
bool makeLinkUnderWine(const QString& link, const QString& target)
{
    using UnixName = char*(CDECL*)(LPCWSTR);
    // The function is looked up at run time because only Wine has it. The step through void*
    // avoids the compiler's warning about casting between unlike function types.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return false;
    const auto unixPath = [&](const QString& path) {
        char* name = unixName(native(path).c_str());
        const QString result = name ? QString::fromUtf8(name) : QString();
        // Wine allocates the name on the process heap and leaves freeing it to the caller. It is
        // freed only after the text has been copied, and HeapFree accepts null.
        HeapFree(GetProcessHeap(), 0, name);
        return result;
    };
    // CreateProcessW may write into its command line, so this has to be a modifiable string. ln
    // takes the target first and the link second, the reverse of this function's parameters.
    std::wstring commandLine =
        (QStringLiteral("/bin/ln -s \"") + unixPath(target) + QStringLiteral("\" \"") + unixPath(link) + u'"')
            .toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\ln", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Closing the handles does not end the process; ln keeps running while the loop below looks
    // for its link.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Neither its end nor its exit code comes through: the link itself tells.
    for (int waited = 0; waited < 200 && !QFileInfo::exists(link); ++waited)
        Sleep(50);
    // Gives up after 200 waits of 50 ms, ten seconds in all. QFileInfo::exists follows links, so
    // the target must exist before the link is made, or the link would never seem to appear.
    return QFileInfo::exists(link);
}

// Windows fixes at creation whether a link stands for a file or a directory, so the caller has to
// say which; under Wine the flag plays no part. False means that no link could be made.
bool makeLink(const QString& link, const QString& target, bool directory)
{
    if (underWine())
        return makeLinkUnderWine(link, target);
    constexpr DWORD allowUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    DWORD flags = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // With this flag developer mode is enough and no special right is needed. A Windows that does
    // not know the flag rejects the call, so the second try goes without it and succeeds only for
    // an account with the right.
    if (CreateSymbolicLinkW(native(link).c_str(), native(target).c_str(), flags | allowUnprivileged))
        return true;
    return CreateSymbolicLinkW(native(link).c_str(), native(target).c_str(), flags) != 0;
}

// Keeps the lines copyFileInUse logs, so that a test can check the last one; the other reports are
// dropped.
class Lines : public StatusLog {
public:
    void addLine(const QString& text) override { lines << text; }
    void setWorkingOn(const QString&) override {}
    void setProgress(const QString&) override {}
    QStringList lines;
};

class StatusLines : public WindowBridge {
public:
    void AddStatusText(const QString& text) override { lines << text; }
    void SetProgressBar(int) override {}
    void SetWorkingOnText(const QString&) override {}
    void SetProgressText(const QString&) override {}
    void SetAssetsVersionText(const QString&) override {}
    void SetGameclientVersionText(const QString&) override {}
    void ReloadNews(const QString&) override {}
    void EnableStartButton() override {}
    void DisplayEULA() override {}
    void ClearStatusText() override {}
    QStringList lines;
};

// The test program started from the installation, ended by the test.
class RunningProgram {
public:
    explicit RunningProgram(const QString& path)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // The path is quoted because it may hold blanks. The 60000 ms outlast the test, yet let
        // the process end by itself if the destructor never runs.
        std::wstring commandLine = L"\"" + native(path) + L"\" sleep 60000";
        // Giving the path as the application name as well means no search and no added extension,
        // so a program file named ice37.dll starts too.
        if (!CreateProcessW(native(path).c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &_info))
            qFatal("cannot start %s: %lu", qPrintable(path), GetLastError());
    }
    // TerminateProcess returns before the process is gone, and its file stays locked until then.
    // The wait lets the files be replaced or removed afterwards; for that, an object of this class
    // must be declared after its QTemporaryDir, so that it is destroyed first.
    ~RunningProgram()
    {
        TerminateProcess(_info.hProcess, 0);
        WaitForSingleObject(_info.hProcess, 10000);
        CloseHandle(_info.hThread);
        CloseHandle(_info.hProcess);
    }
    // A copy would terminate the process and close both handles a second time.
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

private:
    PROCESS_INFORMATION _info{};
};

} // namespace

class InstallationWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
    void namesLeavingTheRootAreRefused_data();
    void namesLeavingTheRootAreRefused();
    void partFilesComeAndGo();
    void runningProgramIsSwappedAside();
    void libraryRepairSwapsInTheDeliveredDlls();
    void lockHoldsAgainstASecondHolder();
    void readOnlyFileRefusesWhatIsNoFile();
    void toolStartsInItsDirectoryWithItsArguments();
};

// Both ways of resolving a path run through the same checks and must give the same answers.
void InstallationWindowsTest::linksAreNeverFollowed_data()
{
    QTest::addColumn<InstallRoot::Resolution>("resolution");
    QTest::newRow("kernel") << InstallRoot::Resolution::Kernel;
    QTest::newRow("component walk") << InstallRoot::Resolution::ComponentWalk;
}

void InstallationWindowsTest::linksAreNeverFollowed()
{
    QFETCH(InstallRoot::Resolution, resolution);
    QTemporaryDir base;
    // The outside folder lies beside the root, so any change in it can only have come through one
    // of the links.
    const QString outside = base.filePath(QStringLiteral("outside"));
    const QString inside = base.filePath(QStringLiteral("root"));
    QVERIFY(QDir(base.path()).mkpath(QStringLiteral("outside/dir"))
            && QDir(base.path()).mkpath(QStringLiteral("root")));
    writeFile(outside + QStringLiteral("/victim"), "precious");
    writeFile(outside + QStringLiteral("/dir/kept"), "kept");
    // Only the first link may cause a skip. Once the account has made one, a failure with the
    // others is a real failure.
    if (!makeLink(inside + QStringLiteral("/link"), outside + QStringLiteral("/dir"), true))
        QSKIP("this account may not make symbolic links (no developer mode)");
    QVERIFY(makeLink(inside + QStringLiteral("/dirlink"), outside + QStringLiteral("/dir"), true));
    QVERIFY(makeLink(inside + QStringLiteral("/filelink"), outside + QStringLiteral("/victim"), false));
    QVERIFY(makeLink(inside + QStringLiteral("/appendlink"), outside + QStringLiteral("/victim"), false));
    const InstallRoot root(inside.toStdString(), resolution);

    // Looked at: a link is a link, and nothing lies beneath it.
    QCOMPARE(root.status("link").kind, InstallRoot::Kind::Symlink);
    QCOMPARE(root.status("filelink").kind, InstallRoot::Kind::Symlink);
    // The file does exist when the link is followed, so Missing shows that the path was not
    // resolved through it.
    QCOMPARE(root.status("link/kept").kind, InstallRoot::Kind::Missing);
    QVERIFY(throws([&] { root.list("link"); }));
    // The limit of 100 is well above the 8 bytes of "precious" and the 4 of "kept", so a refusal
    // here is not about size.
    QVERIFY(throws([&] { root.readSmallFile("filelink", 100); }));
    QVERIFY(throws([&] { root.readSmallFile("link/kept", 100); }));
    bool listed = false;
    // The flag stays false both when the entry is absent and when it is reported as the kind of
    // its target.
    for (const InstallRoot::DirectoryEntry& entry : root.list(".")) {
        if (entry.name == "filelink")
            listed = entry.status.kind == InstallRoot::Kind::Symlink;
    }
    QVERIFY(listed);

    // Written: not through a link to a directory nor to a file.
    QVERIFY(throws([&] { root.createPart("link/planted"); }));
    // The second argument asks for truncation, so following the link would empty the victim
    // outright.
    QVERIFY(throws([&] { root.openForAppend("appendlink", true); }));
    QVERIFY(throws([&] { root.setExecutable("filelink", true); }));
    QVERIFY(throws([&] { root.openDirectoryHandle("link"); }));
    // Unlike the calls above, this one is allowed on a link: the bytes go to a temporary file
    // beside it, and the commit puts that file in the link's place. The victim keeps its content,
    // which is checked at the end.
    std::unique_ptr<InstallRoot::PartFile> part = root.createPart("filelink");
    part->write(reinterpret_cast<const unsigned char*>("new"), 3);
    part->commit(false);
    QCOMPARE(root.status("filelink").kind, InstallRoot::Kind::File);
    QCOMPARE(readFile(inside + QStringLiteral("/filelink")), QByteArray("new"));

    // Removed: the link itself, never what it points at; under Wine not at all.
    root.removeFile("link/kept");
    // Removing link/kept just above is no error, because nothing counts as lying beneath a link.
    // That the real file survived is checked at the end.
    if (underWine()) {
        QVERIFY(throws([&] { root.removeDirectory("dirlink"); }));
        QVERIFY(throws([&] { root.ensureDirectory("link/sub"); }));
        QCOMPARE(root.status("dirlink").kind, InstallRoot::Kind::Symlink);
    } else {
        // The target directory is not empty, so success here means that only the link was removed.
        root.removeDirectory("dirlink");
        QCOMPARE(root.status("dirlink").kind, InstallRoot::Kind::Missing);
        // A directory made where a link stands replaces the link.
        root.ensureDirectory("link/sub");
        QCOMPARE(root.status("link").kind, InstallRoot::Kind::Directory);
        QCOMPARE(root.status("link/sub").kind, InstallRoot::Kind::Directory);
    }

    QCOMPARE(readFile(outside + QStringLiteral("/victim")), QByteArray("precious"));
    QCOMPARE(readFile(outside + QStringLiteral("/dir/kept")), QByteArray("kept"));
    // A "planted" or "sub" created through a link would show up here beside "kept".
    QCOMPARE(QDir(outside + QStringLiteral("/dir")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kept")});
}

void InstallationWindowsTest::namesLeavingTheRootAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../victim");
    // Read from the root, this goes into sub, back to the root, up to the base folder and so to
    // its victim. It starts with a harmless name, so looking at the first component alone would
    // not catch it.
    QTest::newRow("parent on the way") << QStringLiteral("sub/../../victim");
    // Windows takes the backslash as a separator too. Split at slashes only, this would pass as
    // one odd file name.
    QTest::newRow("backslashes") << QStringLiteral("..\\victim");
    QTest::newRow("drive") << QStringLiteral("C:/victim");
    // On NTFS a colon after a name selects an alternate data stream, here one of "sub", and not a
    // file in the root.
    QTest::newRow("stream") << QStringLiteral("sub:victim");
    // This prefix hands the path to the file system without the usual normalisation, and the path
    // is absolute besides.
    QTest::newRow("device namespace") << QStringLiteral("\\\\?\\C:\\victim");
}

void InstallationWindowsTest::namesLeavingTheRootAreRefused()
{
    QFETCH(QString, name);
    QTemporaryDir base;
    const QString inside = base.filePath(QStringLiteral("root"));
    QVERIFY(QDir(base.path()).mkpath(QStringLiteral("root/sub")));
    writeFile(base.filePath(QStringLiteral("victim")), "precious");
    const InstallRoot root(inside.toStdString());
    const std::string relative = name.toStdString();

    // Asking about such a name gives Missing and does not throw, while reading and writing have to
    // throw.
    QCOMPARE(root.status(relative).kind, InstallRoot::Kind::Missing);
    QVERIFY(throws([&] { root.readSmallFile(relative, 100); }));
    QVERIFY(throws([&] { root.createPart(relative); }));
    QVERIFY(throws([&] { root.openForAppend(relative, true); }));
    // The suffix puts the bad name on the way to the new directory, as in "../victim/made", and
    // not at its end.
    QVERIFY(throws([&] { root.ensureDirectory(relative + "/made"); }));
    try {
        root.removeFile(relative);
    } catch (const std::exception&) {
        // Refusing is as good as finding nothing there.
    }
    QCOMPARE(readFile(base.filePath(QStringLiteral("victim"))), QByteArray("precious"));
    // entryList sorts by name, so the order is fixed, and anything created beside the root would
    // lengthen the list.
    QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("root"), QStringLiteral("victim")}));
}

void InstallationWindowsTest::partFilesComeAndGo()
{
    QTemporaryDir base;
    const InstallRoot root(base.path().toStdString());
    root.ensureDirectory("data/deep");
    // replaceFile also creates a file that is not there yet.
    root.replaceFile("data/deep/file.txt", "old");
    {
        // The part is never committed. Its destructor, at the end of this block, is what takes the
        // temporary file away.
        std::unique_ptr<InstallRoot::PartFile> part = root.createPart("data/deep/file.txt");
        part->write(reinterpret_cast<const unsigned char*>("unfinished"), 10);
        // partNameFor works on the bare file name. The part lies in the target's own directory, so
        // the directory is put in front again for the lookup.
        const std::string partName = InstallRoot::partNameFor("file.txt");
        QCOMPARE(root.status("data/deep/" + partName).kind, InstallRoot::Kind::File);
        QVERIFY(InstallRoot::isPartName(partName));
    }
    // Dropped unfinished: the temporary name is gone, the target untouched.
    const std::vector<InstallRoot::DirectoryEntry> entries = root.list("data/deep");
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].name, std::string("file.txt"));
    // Three bytes are "old"; the ten of "unfinished" never reached the target.
    QCOMPARE(entries[0].status.size, std::uint64_t(3));
    QCOMPARE(root.readSmallFile("data/deep/file.txt", 100), std::string("old"));

    // A file held open by another program without sharing it for removal
    // cannot be replaced; it stays as it was, and the attempt leaves nothing.
    const HANDLE held = CreateFileW(native(base.filePath(QStringLiteral("data/deep/file.txt"))).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    QVERIFY(throws([&] { root.replaceFile("data/deep/file.txt", "new"); }));
    // The same replacement succeeds further down only because this handle is closed first.
    CloseHandle(held);
    QCOMPARE(root.readSmallFile("data/deep/file.txt", 100), std::string("old"));
    QCOMPARE(root.list("data/deep").size(), std::size_t(1));
    root.replaceFile("data/deep/file.txt", "new");
    QCOMPARE(root.readSmallFile("data/deep/file.txt", 100), std::string("new"));

    // The change log: appended durably, truncated when asked.
    NativeHandle log = root.openForAppend("IcePatch2.log", true);
    // Both lines go through one handle and must land one after the other, not over each other.
    InstallRoot::appendDurably(log, "+one\n", "log");
    InstallRoot::appendDurably(log, "+two\n", "log");
    InstallRoot::closeFile(log);
    QCOMPARE(root.readSmallFile("IcePatch2.log", 100), std::string("+one\n+two\n"));
    // Opened for truncation and closed with nothing written, so the earlier eight or more bytes
    // must be gone and the file empty.
    log = root.openForAppend("IcePatch2.log", true);
    InstallRoot::closeFile(log);
    QCOMPARE(root.readSmallFile("IcePatch2.log", 100), std::string());

    // Removal: a directory that is not empty stays, nothing there is fine.
    QVERIFY(throws([&] { root.removeDirectory("data/deep"); }));
    // The order matters: the directory can be removed only once its last file is gone.
    root.removeFile("data/deep/file.txt");
    root.removeDirectory("data/deep");
    QCOMPARE(root.status("data/deep").kind, InstallRoot::Kind::Missing);
    // Here the parent directory is missing as well, and the call still must not throw.
    root.removeFile("nothing/there");
    QVERIFY(root.freeBytes() > 0);
}

void InstallationWindowsTest::runningProgramIsSwappedAside()
{
    QTemporaryDir base;
    const QString program = QFileInfo(QStringLiteral(TAVREN_TEST_PROGRAM)).absoluteFilePath();
    // Kept for comparison, to show later that the file moved aside is byte for byte the one that
    // was running.
    const QByteArray oldProgram = readFile(program);
    QVERIFY(QFile::copy(program, base.filePath(QStringLiteral("Launcher.exe"))));
    writeFile(base.filePath(QStringLiteral("Launcher_new.exe")), "the next launcher");
    const InstallRoot root(base.path().toStdString());
    // Declared after the folder, so the process ends before the folder is removed.
    RunningProgram running(base.filePath(QStringLiteral("Launcher.exe")));

    // Windows refuses to replace or remove a running program's file.
    QVERIFY(throws([&] { root.replaceFile("Launcher.exe", "overwritten"); }));
    QVERIFY(throws([&] { root.removeFile("Launcher.exe"); }));
    // A running program's file can still be read, which shows that neither refused call changed
    // it.
    QCOMPARE(readFile(base.filePath(QStringLiteral("Launcher.exe"))), oldProgram);

    Lines log;
    // Launcher.exe becomes Launcher_old.exe, still running under its new name, and a copy of
    // Launcher_new.exe takes the free name. The source is copied, not moved, so it is still there
    // afterwards.
    QCOMPARE(copyFileInUse(log, root, QStringLiteral("Launcher_new.exe"), QStringLiteral("Launcher.exe"),
                           QStringLiteral("Launcher_old.exe")),
             InUseReplacement::Replaced);
    QCOMPARE(readFile(base.filePath(QStringLiteral("Launcher.exe"))), QByteArray("the next launcher"));
    QCOMPARE(readFile(base.filePath(QStringLiteral("Launcher_old.exe"))), oldProgram);
    QCOMPARE(readFile(base.filePath(QStringLiteral("Launcher_new.exe"))), QByteArray("the next launcher"));
    QCOMPARE(log.lines.last(), QStringLiteral("Successfully copied Launcher_new.exe to Launcher.exe"));
}

// The engine's DLLs as the bundle names them, one of them mapped by a running
// process as a loaded library is: each delivered "_new" one is swapped in.
void InstallationWindowsTest::libraryRepairSwapsInTheDeliveredDlls()
{
    QTemporaryDir base;
    const QString previous = QDir::currentPath();
    // The library functions are given no folder and work in the current one, so the test has to
    // move there first.
    QVERIFY(QDir::setCurrent(base.path()));
    const QString program = QFileInfo(QStringLiteral(TAVREN_TEST_PROGRAM)).absoluteFilePath();
    const QByteArray oldIce = readFile(program);
    // A copy of the test program under the DLL's name: it can be started as a process, which keeps
    // the file in use just as a mapped library would.
    QVERIFY(QFile::copy(program, base.filePath(QStringLiteral("ice37.dll"))));
    writeFile(base.filePath(QStringLiteral("ice37_new.dll")), "ice 3.7 as delivered");
    // No process holds this one, so the repair is tried on a file in use and on a free one in the
    // same run.
    writeFile(base.filePath(QStringLiteral("icessl37.dll")), "icessl in use");
    writeFile(base.filePath(QStringLiteral("icessl37_new.dll")), "icessl as delivered");
    {
        StatusLines nothingYet;
        QVERIFY(engineLibraryDelivered());
        // The process lasts until the end of this block, so the swap happens while ice37.dll is in
        // use.
        RunningProgram running(base.filePath(QStringLiteral("ice37.dll")));
        QVERIFY(repairLibraries(nothingYet, {}));
        QCOMPARE(nothingYet.lines.first(), QStringLiteral("Error: Ice DLL library version mismatch"));
        // All four names are looked for, but only two files were delivered. The repair still
        // counts as a success.
        QCOMPARE(nothingYet.lines.at(1),
                 QStringLiteral("  Looking for TavrenPatch_new.dll, ice37_new.dll, icepatch2_37_new.dll and "
                                "icessl37_new.dll"));
        // Checked with contains, so the order of the copies and any lines between them are left
        // open.
        QVERIFY(nothingYet.lines.contains(QStringLiteral("Successfully copied ice37_new.dll to ice37.dll")));
        QVERIFY(nothingYet.lines.contains(QStringLiteral("Successfully copied icessl37_new.dll to icessl37.dll")));
        QCOMPARE(nothingYet.lines.last(), QStringLiteral("Library updated - Please restart this launcher now"));
    }
    QCOMPARE(readFile(base.filePath(QStringLiteral("ice37.dll"))), QByteArray("ice 3.7 as delivered"));
    QCOMPARE(readFile(base.filePath(QStringLiteral("ice37_old.dll"))), oldIce);
    QCOMPARE(readFile(base.filePath(QStringLiteral("icessl37.dll"))), QByteArray("icessl as delivered"));
    QCOMPARE(readFile(base.filePath(QStringLiteral("icessl37_old.dll"))), QByteArray("icessl in use"));

    // Nothing new delivered since: nothing to swap in, and the player is told.
    QFile::remove(base.filePath(QStringLiteral("ice37_new.dll")));
    QFile::remove(base.filePath(QStringLiteral("icessl37_new.dll")));
    // The "_old" files from the first repair are still there and must not be taken for a delivery.
    QVERIFY(!engineLibraryDelivered());
    StatusLines again;
    QVERIFY(!repairLibraries(again, {}));
    QCOMPARE(again.lines.last(), QStringLiteral("Library update failed - You may need to re-install Tavren"));
    // Windows does not remove a process's current directory, so the test leaves the folder before
    // it is deleted.
    QDir::setCurrent(previous);
}

void InstallationWindowsTest::lockHoldsAgainstASecondHolder()
{
    QTemporaryDir base;
    // Three outcomes are told apart here: a lock when the folder is free, null when it is held,
    // and an exception when the folder does not exist.
    std::unique_ptr<InstallationLock> first = InstallationLock::tryAcquire(base.path().toStdString());
    QVERIFY(first);
    // The same folder under another spelling is the same installation.
    QVERIFY(!InstallationLock::tryAcquire(QDir::toNativeSeparators(base.path()).toStdString()));
    // Giving up the object releases the lock, and the next attempt succeeds. Both attempts come
    // from one process, so the lock also keeps out a second holder within it.
    first.reset();
    QVERIFY(InstallationLock::tryAcquire(base.path().toStdString()));
    QVERIFY(throws([&] { InstallationLock::tryAcquire(base.filePath(QStringLiteral("missing")).toStdString()); }));
}

void InstallationWindowsTest::readOnlyFileRefusesWhatIsNoFile()
{
    QTemporaryDir base;
    writeFile(base.filePath(QStringLiteral("file")), "content");
    ReadOnlyFile file(base.filePath(QStringLiteral("file")), QStringLiteral("test"));
    QCOMPARE(file.size(), qint64(7));
    char buffer[16];
    // The buffer is larger than the file, so the count is the 7 bytes there are, not the 16 asked
    // for. No terminator is added, hence the explicit length in the next comparison.
    QCOMPARE(file.read(buffer, sizeof buffer), std::size_t(7));
    QCOMPARE(QByteArray(buffer, 7), QByteArray("content"));
    try {
        ReadOnlyFile directory(base.path(), QStringLiteral("test"));
        // Reached only if the constructor did not throw. Any exception other than PlatformError
        // leaves the handler aside and fails the test as well.
        QFAIL("a directory was opened as a file");
    } catch (const PlatformError& error) {
        QCOMPARE(error.kind(), QStringLiteral("FileError"));
        QVERIFY2(error.message().contains(QStringLiteral("Is a directory")), qPrintable(error.message()));
    }
    try {
        ReadOnlyFile missing(base.filePath(QStringLiteral("missing")), QStringLiteral("test"));
        QFAIL("a missing file was opened");
    } catch (const PlatformError& error) {
        // Only the start is compared, because the path differs from run to run.
        QVERIFY2(error.message().startsWith(QStringLiteral("Could not open file '")), qPrintable(error.message()));
    }
}

void InstallationWindowsTest::toolStartsInItsDirectoryWithItsArguments()
{
    QTemporaryDir base;
    const InstallRoot root(base.path().toStdString());
    root.ensureDirectory("q/Public Release");
    // The directory stays open to the end of the test, since both starts below use its descriptor.
    const InstallRoot::OpenDirectory directory = root.openDirectoryHandle("q/Public Release");
    // The program uses up the first two, its mode and the output file, and writes back the other
    // five. These are the hard cases for a Windows command line: a blank, an inner quote, a
    // backslash at the end and an empty argument.
    const QStringList arguments{QStringLiteral("record"),
                                QStringLiteral("out.txt"),
                                QStringLiteral("plain"),
                                QStringLiteral("with blank"),
                                QStringLiteral("quote\"inside"),
                                QStringLiteral("trailing\\"),
                                QString()};
    const std::shared_ptr<ChildProcess> tool =
        ChildProcess::startTool(QFileInfo(QStringLiteral(TAVREN_TEST_PROGRAM)).absoluteFilePath(), arguments,
                                directory.descriptor(), QString::fromStdString(directory.absolutePath()));
    // An empty result means the tool was still running after a minute, which is checked before the
    // code is read.
    const std::optional<ExitStatus> status = tool->wait(std::chrono::seconds(60));
    QVERIFY(status);
    // Record mode ends with 7 once the file is completely written and with 2 otherwise, so 7
    // cannot be mistaken for an ordinary 0.
    QCOMPARE(status->code, 7);
    const QStringList lines =
        QString::fromUtf8(readFile(base.filePath(QStringLiteral("q/Public Release/out.txt")))).split(u'\n');
    // One line for the folder, five for the arguments and the empty piece after the last newline
    // make seven.
    QCOMPARE(lines.size(), 7);
    // Windows may spell the same folder with other separators or capitals, so both sides are
    // brought to one form.
    QCOMPARE(
        QDir::fromNativeSeparators(lines[0]).toLower(),
        QDir::fromNativeSeparators(QFileInfo(base.filePath(QStringLiteral("q/Public Release"))).canonicalFilePath())
            .toLower());
    QCOMPARE(lines.mid(1, 5), arguments.mid(2, 5));
    QCOMPARE(lines[6], QString());

    // Refused before anything starts: a program that is not there.
    QVERIFY(throws([&] {
        ChildProcess::startTool(QStringLiteral("missing.exe"), {}, directory.descriptor(),
                                QString::fromStdString(directory.absolutePath()));
    }));
}

QTEST_GUILESS_MAIN(InstallationWindowsTest)
#include "InstallationWindows_test.moc"
