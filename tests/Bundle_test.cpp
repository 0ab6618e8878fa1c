// SPDX-License-Identifier: GPL-2.0-only
// The Linux bundle as a player gets it: packed by cpack, unpacked into a game
// folder, started there, and brought up to date (itself included) from a real
// patch server.

#include "launcher/fileops/LauncherFiles.h"

#include "hardening/FaultScenario.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Runs a program to its end (at most `seconds`). Returns what it wrote, or
// nothing when it did not end with code 0 in time (what it wrote is then shown).
std::optional<QByteArray> runToEnd(const QString& program, const QStringList& arguments, int seconds = 120,
                                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(seconds * 1000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    const QByteArray output = process.readAll();
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return output;
    qWarning("%s %s %s:\n%s", qPrintable(program), qPrintable(arguments.join(u' ')),
             ended ? "failed" : "did not end in time", output.constData());
    return std::nullopt;
}

// The delta tool the launcher starts from the game folder, with the
// libraries of its package: ordinary files of a release, which the full patch
// replaces like any other, not the launcher's own.
const QStringList deltaToolFiles{QStringLiteral("xdelta"), QStringLiteral("libxdelta.so.2"),
                                 QStringLiteral("libedsio.so.0")};

bool isElf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
        && file.read(4)
        == "\x7f"
           "ELF";
}

// Every ELF file below the folder, by its path relative to it.
QSet<QString> elfFiles(const QString& folder)
{
    QSet<QString> files;
    QDirIterator entries(folder, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (isElf(path))
            files.insert(QDir(folder).relativeFilePath(path));
    }
    return files;
}

// What the launcher program starts with: no library path of any kind, the
// offscreen platform, settings of the test's own.
QProcessEnvironment launcherEnvironment(const QString& home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// The bundle's launcher, started in its own folder.
class RunningLauncher {
public:
    // `wrapper`: a program and its arguments that start the launcher (as their
    // last argument) in their own way and end by executing it.
    RunningLauncher(const QString& folder, const QString& home, const QStringList& wrapper = {})
    {
        _process.setProcessEnvironment(launcherEnvironment(home));
        _process.setWorkingDirectory(folder);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        const QString launcher = folder + QStringLiteral("/Launcher");
        if (wrapper.isEmpty())
            _process.start(launcher, QStringList());
        else
            _process.start(wrapper.first(), wrapper.mid(1) + QStringList{launcher});
        if (!_process.waitForStarted(10000))
            qFatal("cannot start the bundle's launcher");
    }
    ~RunningLauncher()
    {
        _process.kill();
        _process.waitForFinished();
    }
    RunningLauncher(const RunningLauncher&) = delete;
    RunningLauncher& operator=(const RunningLauncher&) = delete;

    QByteArray output()
    {
        _output += _process.readAll();
        return _output;
    }
    // Waits for a line holding one of the texts; returns the text seen first.
    QByteArray waitForOneOf(const QList<QByteArray>& texts, int milliseconds)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            for (const QByteArray& text : texts)
                if (output().contains(text))
                    return text;
            if (_process.state() != QProcess::Running || waited.elapsed() > milliseconds)
                return {};
            _process.waitForReadyRead(100);
        }
    }
    // The files the running program has mapped.
    QByteArray mappedFiles() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(_process.processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    }
    // Closes it as its window's close button would; true when it ended with 0.
    bool close()
    {
        const auto pid = pid_t(_process.processId());
        if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
            return false;
        return _process.waitForFinished(10000) && _process.exitStatus() == QProcess::NormalExit
            && _process.exitCode() == 0;
    }

private:
    QProcess _process;
    QByteArray _output;
};

// Serves the restart notice through a pipe and counts how often the window
// opened it to show it. Each showing gets a pipe of its own, so that a reader
// that is slow to let go is never counted twice.
class RestartNoticeWatch {
public:
    explicit RestartNoticeWatch(const QString& file) : _path(QFile::encodeName(file))
    {
        makePipe();
        _thread = std::thread([this] {
            while (!_stop) {
                const int writer = ::open(_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                const QByteArray text = "{\\rtf1 Please restart the launcher.}";
                const bool written = ::write(writer, text.constData(), size_t(text.size())) == text.size();
                ::unlink(_path.constData());
                makePipe();
                ::close(writer);
                if (written)
                    ++_shown;
            }
        });
    }
    ~RestartNoticeWatch()
    {
        _stop = true;
        _thread.join();
        ::unlink(_path.constData());
    }
    RestartNoticeWatch(const RestartNoticeWatch&) = delete;
    RestartNoticeWatch& operator=(const RestartNoticeWatch&) = delete;

    int shown() const { return _shown; }

private:
    void makePipe()
    {
        if (::mkfifo(_path.constData(), 0600) != 0)
            qFatal("cannot make the notice pipe");
    }

    QByteArray _path;
    std::atomic<bool> _stop{false};
    std::atomic<int> _shown{0};
    std::thread _thread;
};

} // namespace

class BundleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shipsTheFilesTheSelfUpdateReplaces();
    void everyLibraryIsFoundInTheBundle();
    void carriesTheDeltaToolAReleaseCarries();
    void desktopEntry();
    void carriesItsLicences();
    void runsWithTheSystemsLibrariesHidden();
    void selfUpdate();
    void libraryRepairWhenTheEngineDoesNotLoad_data();
    void libraryRepairWhenTheEngineDoesNotLoad();

private:
    // A game folder holding the unpacked bundle, facing a real patch server
    // with a release of the game (and whatever the test adds to it).
    struct GameFolder {
        Sandbox sandbox;
        ServerTree release;
        std::unique_ptr<PatchServer> server;
        QTemporaryDir home;
    };
    void unpackInto(GameFolder& folder) const;
    void serve(GameFolder& folder) const;

    QTemporaryDir _work;
    QString _archive;
    QString _bundle; // unpacked, in a folder whose name has a blank
};

void BundleTest::initTestCase()
{
    QVERIFY(_work.isValid());
    QElapsedTimer packing;
    packing.start();
    const std::optional<QByteArray> packed =
        runToEnd(QStringLiteral(TAVREN_CPACK),
                 {QStringLiteral("-G"), QStringLiteral("TGZ"), QStringLiteral("--config"),
                  QStringLiteral(TAVREN_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                  _work.filePath(QStringLiteral("package"))},
                 240);
    QVERIFY(packed);
    const QStringList archives =
        QDir(_work.filePath(QStringLiteral("package"))).entryList({QStringLiteral("Tavren-Launcher-*.tar.gz")});
    QCOMPARE(archives.size(), 1);
    _archive = _work.filePath(QStringLiteral("package/") + archives.first());
    qInfo("cpack: %lld ms, %lld bytes", packing.elapsed(), QFileInfo(_archive).size());

    _bundle = _work.filePath(QStringLiteral("game folder"));
    QVERIFY(QDir().mkpath(_bundle));
    QVERIFY(
        runToEnd(QStringLiteral("tar"), {QStringLiteral("-xzf"), _archive, QStringLiteral("-C"), _bundle}).has_value());
    QVERIFY(QFileInfo(_bundle + QStringLiteral("/Launcher")).isExecutable());
}

void BundleTest::shipsTheFilesTheSelfUpdateReplaces()
{
    QSet<QString> listed;
    for (const LauncherFile& file : launcherFiles()) {
        listed.insert(file.inUse);
        // A displaced file has a place to go.
        QVERIFY2(QFileInfo(QFileInfo(_bundle + u'/' + file.backup).absolutePath()).isDir(), qPrintable(file.backup));
    }
    for (const QString& name : deltaToolFiles)
        listed.insert(name);
    QCOMPARE(elfFiles(_bundle), listed);
}

// Each ELF file, started or loaded with no library path at all, finds every
// library it needs, and the bundle's copy of each library the bundle carries,
// although the system has its own.
void BundleTest::everyLibraryIsFoundInTheBundle()
{
    QSet<QString> carried;
    for (const LauncherFile& file : launcherFiles())
        carried.insert(QFileInfo(file.inUse).fileName());
    for (const QString& name : deltaToolFiles)
        carried.insert(name);
    QProcessEnvironment bare;
    bare.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    const QString root = QDir(_bundle).canonicalPath();
    static const QRegularExpression resolved(QStringLiteral("^\\s*(\\S+) => (.*) \\(0x"));
    for (const QString& file : elfFiles(_bundle)) {
        const std::optional<QByteArray> listed = runToEnd(QStringLiteral("ldd"), {_bundle + u'/' + file}, 60, bare);
        QVERIFY2(listed, qPrintable(file));
        const QString output = QString::fromLocal8Bit(*listed);
        QVERIFY2(!output.contains(QStringLiteral("not found")), qPrintable(file + u'\n' + output));
        for (const QString& line : output.split(u'\n')) {
            const QRegularExpressionMatch match = resolved.match(line);
            if (!match.hasMatch() || !carried.contains(match.captured(1)))
                continue;
            const QString from = QFileInfo(match.captured(2)).canonicalFilePath();
            QVERIFY2(from == root + u'/' + match.captured(1), qPrintable(file + QStringLiteral(": ") + line));
        }
    }
}

// The bundle's xdelta and its libraries are byte for byte those that
// tavren-publish puts into a release from the same system's xdelta: a launcher
// built with the publisher's key starts the tool only as the release lists it,
// so a player who unpacked the bundle applies the first delta with it.
void BundleTest::carriesTheDeltaToolAReleaseCarries()
{
    QTemporaryDir publisher;
    const QString key = publisher.filePath(QStringLiteral("publisher.pem"));
    QVERIFY(runToEnd(QStringLiteral(TAVREN_PUBLISH_PROGRAM),
                     {QStringLiteral("keygen"), QStringLiteral("--private"), key, QStringLiteral("--public"),
                      publisher.filePath(QStringLiteral("publisher.pub"))})
                .has_value());
    const QString release = publisher.filePath(QStringLiteral("release"));
    writeFileBelow(release, QStringLiteral("tavrennews.rtf"), "{\\rtf1 news}");
    QVERIFY(runToEnd(QStringLiteral(TAVREN_PUBLISH_PROGRAM),
                     {QStringLiteral("release"), QStringLiteral("--key"), key, QStringLiteral("--channel"),
                      QStringLiteral("Public Release"), QStringLiteral("--number"), QStringLiteral("1"), release})
                .has_value());
    for (const QString& name : deltaToolFiles) {
        QFile bundled(_bundle + u'/' + name);
        QFile released(release + u'/' + name);
        QVERIFY2(bundled.open(QIODevice::ReadOnly) && released.open(QIODevice::ReadOnly), qPrintable(name));
        QVERIFY2(bundled.readAll() == released.readAll(), qPrintable(name));
    }
    QVERIFY(QFileInfo(_bundle + QStringLiteral("/xdelta")).isExecutable());
}

void BundleTest::desktopEntry()
{
    const QString shipped = _bundle + QStringLiteral("/share/applications/tavren-launcher.desktop");
    QVERIFY(runToEnd(QStringLiteral("desktop-file-validate"), {shipped}).has_value());
    QVERIFY(QFileInfo::exists(_bundle + QStringLiteral("/share/icons/hicolor/256x256/apps/tavren-launcher.png")));

    // Put into the menu of a player whose data folder is a temporary one.
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    QVERIFY(runToEnd(_bundle + QStringLiteral("/install-desktop-entry.sh"), {}, 30, environment).has_value());
    const QString entry = data.filePath(QStringLiteral("applications/tavren-launcher.desktop"));
    QVERIFY(runToEnd(QStringLiteral("desktop-file-validate"), {entry}).has_value());
    QVERIFY(QFileInfo::exists(data.filePath(QStringLiteral("icons/hicolor/256x256/apps/tavren-launcher.png"))));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    const QString folder = QDir(_bundle).canonicalPath();
    // Started from the menu, the launcher runs in the game folder.
    QVERIFY2(lines.contains(QStringLiteral("Exec=\"%1/Launcher\"").arg(folder)), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(QStringLiteral("Path=%1").arg(folder)), qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.filter(QStringLiteral("Exec=")).size(), 1);
    // Docks match the window to the entry by the class the launcher gives it.
    QVERIFY2(lines.contains(QStringLiteral("StartupWMClass=tavren-launcher")), qPrintable(lines.join(u'\n')));

    // Taken out of the menu again, leaving the player's data alone.
    const std::optional<QByteArray> removed =
        runToEnd(_bundle + QStringLiteral("/install-desktop-entry.sh"), {QStringLiteral("--remove")}, 30, environment);
    QVERIFY(removed);
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("icons/hicolor/256x256/apps/tavren-launcher.png"))));
    QVERIFY2(removed->contains(data.path().toUtf8() + "/Norvane/Tavren/wine"), removed->constData());
}

// Every file the bundle ships is named in THIRD-PARTY.md with a licence text
// that is there, and the texts of the libraries the launcher is built on are.
void BundleTest::carriesItsLicences()
{
    QFile notice(_bundle + QStringLiteral("/THIRD-PARTY.md"));
    QVERIFY(notice.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(notice.readAll());
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|.*\\| `(licenses/[^`]+)` \\|$"),
                                        QRegularExpression::MultilineOption);
    QSet<QString> named;
    for (QRegularExpressionMatchIterator rows = row.globalMatch(text); rows.hasNext();) {
        const QRegularExpressionMatch match = rows.next();
        named.insert(match.captured(1));
        QVERIFY2(QFileInfo(_bundle + u'/' + match.captured(2)).size() > 0, qPrintable(match.captured(0)));
    }
    for (const QString& file : elfFiles(_bundle))
        QVERIFY2(named.contains(file), qPrintable(file + QStringLiteral(" is not in THIRD-PARTY.md\n") + text));
    for (const char* licence : {"Tavren-Launcher.LICENSE", "zeroc-ice.copyright", "qt6-base.copyright", "icu.copyright",
                                "bzip2.copyright", "xdelta.copyright", "common-licenses/GPL-2"})
        QVERIFY2(QFileInfo(_bundle + QStringLiteral("/licenses/") + QLatin1String(licence)).size() > 0, licence);
    // OpenSSL comes from the player's system: named there, never shipped.
    QVERIFY2(text.contains(QStringLiteral("| `libcrypto.so.3` |")), qPrintable(text));
    QVERIFY(!QFileInfo::exists(_bundle + QStringLiteral("/libcrypto.so.3")));
}

// The bundle brings an installation up to date on a system that has none of
// what it carries: ICU, Ice, Qt with its plugins, the libraries they need
// and xdelta hidden in a mount namespace (as root only).
void BundleTest::runsWithTheSystemsLibrariesHidden()
{
    if (::geteuid() != 0)
        QSKIP("needs root: the system's libraries are hidden in a mount namespace of the test's own");
    const QStringList hiding{QStringLiteral(TAVREN_HIDE_SYSTEM_LIBRARIES), _bundle};

    // What hides them works: the system's icepatch2server cannot load its Ice.
    QProcess control;
    control.setProcessChannelMode(QProcess::MergedChannels);
    control.start(hiding.first(), hiding.mid(1) + QStringList{QStringLiteral("icepatch2server"), QStringLiteral("-v")});
    QVERIFY(control.waitForFinished(60000));
    const QByteArray refused = control.readAll();
    QVERIFY2(control.exitCode() != 0 && refused.contains("error while loading shared libraries"), refused.constData());

    GameFolder folder;
    unpackInto(folder);
    const QString root = folder.sandbox.root();
    writeRelease(folder.release, 1, smallArchive);
    serve(folder);
    RunningLauncher launcher(root, folder.home.path(), hiding);
    QVERIFY2(launcher.waitForOneOf({"Update finished sucessfully.", "update failed!"}, 120000)
                 == "Update finished sucessfully.",
             launcher.output().constData());
    const QByteArray mapped = launcher.mappedFiles();
    for (const char* library : {"/libicuuc.so.72", "/libicudata.so.72", "/libQt6Core.so.6", "/libIce.so.37"})
        QVERIFY2(mapped.contains(QFile::encodeName(root) + library + '\n'), library);
    QVERIFY(launcher.close());
}

void BundleTest::unpackInto(GameFolder& folder) const
{
    QVERIFY(
        runToEnd(QStringLiteral("tar"), {QStringLiteral("-xzf"), _archive, QStringLiteral("-C"), folder.sandbox.root()})
            .has_value());
    writeFileBelow(folder.home.path(), QStringLiteral("config/Norvane/Tavren.conf"),
                   "[General]\nLicenseAccepted=Yes\n");
}

void BundleTest::serve(GameFolder& folder) const
{
    folder.release.publish();
    folder.server = std::make_unique<PatchServer>(folder.release);
    writePatchConfiguration(folder.sandbox, {folder.server->endpoint()});
}

// An installed bundle is brought up to date; then the server delivers the next
// release of the launcher and a new engine module. The run swaps both in with
// the restart notice, debris under a replacement's name leaves its library as
// it was, and the next start runs the new program with the bundle's libraries.
void BundleTest::selfUpdate()
{
    GameFolder folder;
    unpackInto(folder);
    const QString root = folder.sandbox.root();
    writeRelease(folder.release, 1, smallArchive);
    serve(folder);
    {
        RunningLauncher first(root, folder.home.path());
        QVERIFY2(first.waitForOneOf({"Update finished sucessfully.", "update failed!"}, 120000)
                     == "Update finished sucessfully.",
                 first.output().constData());
        QVERIFY2(first.output().contains("Tavren Launcher - Release 10433 started in"), first.output().constData());
        QVERIFY(first.close());
    }

    // The next release, made ready for the bundle as its install step does.
    QFile nextLauncher(QStringLiteral(TAVREN_NEXT_LAUNCHER));
    QFile nextModule(QStringLiteral(TAVREN_PATCH_MODULE));
    QVERIFY(nextLauncher.open(QIODevice::ReadOnly) && nextModule.open(QIODevice::ReadOnly));
    writeRelease(folder.release, 2, smallArchive);
    folder.release.write(QStringLiteral("Launcher_new"), nextLauncher.readAll());
    folder.release.write(QStringLiteral("libTavrenPatch.so_new"), nextModule.readAll());
    for (const QString& name : {QStringLiteral("Launcher_new"), QStringLiteral("libTavrenPatch.so_new")})
        QVERIFY(
            runToEnd(QStringLiteral("patchelf"),
                     {QStringLiteral("--set-rpath"), QStringLiteral("$ORIGIN"), folder.release.path() + u'/' + name})
                .has_value());
    QVERIFY(QFile::setPermissions(folder.release.path() + QStringLiteral("/Launcher_new"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    serve(folder);

    // Debris of an earlier run where a replacement should be: it is no
    // replacement, and the library it would replace stays as it is.
    folder.sandbox.write(QStringLiteral("libIce.so.37_new/debris"), "left over");
    const QByteArray ice = folder.sandbox.read(QStringLiteral("libIce.so.37"));
    const QByteArray module = folder.sandbox.read(QStringLiteral("libTavrenPatch.so"));
    {
        RestartNoticeWatch notice(folder.sandbox.path(QStringLiteral("RestartLauncher.rtf")));
        RunningLauncher launcher(root, folder.home.path());
        QVERIFY2(launcher.waitForOneOf({"Update finished sucessfully.", "update failed!"}, 120000)
                     == "Update finished sucessfully.",
                 launcher.output().constData());
        const QByteArray output = launcher.output();
        QVERIFY2(output.contains("Successfully copied Launcher_new to Launcher"), output.constData());
        QVERIFY2(output.contains("Successfully copied libTavrenPatch.so_new to libTavrenPatch.so"), output.constData());
        QVERIFY2(!output.contains("libIce.so.37_new to libIce.so.37"), output.constData());
        // Shown with each of the two replacements.
        QTRY_COMPARE_WITH_TIMEOUT(notice.shown(), 2, 10000);
        QVERIFY(launcher.close());
    }
    QCOMPARE(folder.sandbox.read(QStringLiteral("Launcher")), folder.sandbox.read(QStringLiteral("Launcher_new")));
    QCOMPARE(folder.sandbox.read(QStringLiteral("libTavrenPatch.so_old")), module);
    QCOMPARE(folder.sandbox.read(QStringLiteral("libIce.so.37")), ice);

    RunningLauncher next(root, folder.home.path());
    QVERIFY2(next.waitForOneOf({"No new updates on server.", "update failed!"}, 120000) == "No new updates on server.",
             next.output().constData());
    QVERIFY2(next.output().contains("Tavren Launcher - Release 10434 started in " + QFile::encodeName(root)),
             next.output().constData());
    const QByteArray mapped = next.mappedFiles();
    for (const char* library : {"/libTavrenPatch.so", "/libIce.so.37", "/libQt6Core.so.6"})
        QVERIFY2(mapped.contains(QFile::encodeName(root) + library + '\n'), library);
    QVERIFY(next.close());
}

void BundleTest::libraryRepairWhenTheEngineDoesNotLoad_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::newRow("replacement delivered") << true;
    QTest::newRow("nothing delivered") << false;
}

// A library of the engine that the engine cannot use (another library under
// its name, as if a self-update had gone wrong): with its replacement beside it,
// the launcher swaps it in and goes on with the run; without one, it says why
// it cannot update.
void BundleTest::libraryRepairWhenTheEngineDoesNotLoad()
{
    QFETCH(bool, delivered);
    GameFolder folder;
    unpackInto(folder);
    writeRelease(folder.release, 1, smallArchive);
    serve(folder);
    const QByteArray ice = folder.sandbox.read(QStringLiteral("libIce.so.37"));
    folder.sandbox.write(QStringLiteral("libIce.so.37"), folder.sandbox.read(QStringLiteral("libmd4c.so.0")));
    if (delivered)
        folder.sandbox.write(QStringLiteral("libIce.so.37_new"), ice);

    RunningLauncher launcher(folder.sandbox.root(), folder.home.path());
    const QByteArray ending = launcher.waitForOneOf(
        {"Update finished sucessfully.", "update failed!", "Error: could not start the update: "}, 120000);
    const QByteArray output = launcher.output();
    if (delivered) {
        QVERIFY2(ending == "Update finished sucessfully.", output.constData());
        const qsizetype mismatch = output.indexOf("Error: Ice DLL library version mismatch");
        QVERIFY2(mismatch >= 0, output.constData());
        const QByteArray repair = output.mid(mismatch);
        for (const QByteArray& line :
             {QByteArray("  Looking for libTavrenPatch.so_new, libIce.so.37_new, libIcePatch2.so.37_new and "
                         "libIceSSL.so.37_new"),
              QByteArray("Successfully copied libIce.so.37_new to libIce.so.37"),
              QByteArray("Library updated - Please restart this launcher now")})
            QVERIFY2(repair.contains(line), output.constData());
        QCOMPARE(folder.sandbox.read(QStringLiteral("libIce.so.37")), ice);
    } else {
        QVERIFY2(ending == "Error: could not start the update: ", output.constData());
        QVERIFY2(output.contains("undefined symbol"), output.constData());
        QVERIFY2(!output.contains("Ice DLL library version mismatch"), output.constData());
    }
    QVERIFY(launcher.close());
}

QTEST_GUILESS_MAIN(BundleTest)
#include "Bundle_test.moc"
