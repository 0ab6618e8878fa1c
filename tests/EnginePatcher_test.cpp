// SPDX-License-Identifier: GPL-2.0-only
// Whole runs of the launcher's patcher against real icepatch2server processes
// on loopback: the stock client's callbacks and files, links in the
// installation that lead outside it, content that does not check out, a stop
// asked for by the feedback, and the one-launcher-per-installation lock.

#include "launcher/engine/EnginePatcherFactory.h"
#include "launcher/engine/SummaryFile.h"
#include "launcher/installation/InstallRoot.h"
#include "launcher/installation/InstallationLock.h"
#include "launcher/patch/PatchRun.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <Ice/Initialize.h>
#include <IceUtil/Config.h>

#include <bzlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <mutex>
#include <random>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<cannot read>");
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every callback as text; `stopAt` makes the callback whose text starts with it
// return false.
class RecordingFeedback : public IcePatch2::PatcherFeedback {
public:
    QStringList calls;
    QString stopAt;

    bool noFileSummary(const std::string&) override { return record(QStringLiteral("noFileSummary")); }
    bool checksumStart() override { return record(QStringLiteral("checksumStart")); }
    bool checksumProgress(const std::string& path) override
    {
        return record(QStringLiteral("checksumProgress ") + QString::fromStdString(path));
    }
    bool checksumEnd() override { return record(QStringLiteral("checksumEnd")); }
    bool fileListStart() override { return record(QStringLiteral("fileListStart")); }
    bool fileListProgress(Ice::Int percent) override
    {
        return record(QStringLiteral("fileListProgress %1").arg(percent));
    }
    bool fileListEnd() override { return record(QStringLiteral("fileListEnd")); }
    bool patchStart(const std::string& path, Ice::Long size, Ice::Long done, Ice::Long total) override
    {
        return record(
            QStringLiteral("patchStart %1 %2 %3 %4").arg(QString::fromStdString(path)).arg(size).arg(done).arg(total));
    }
    bool patchProgress(Ice::Long pos, Ice::Long size, Ice::Long done, Ice::Long total) override
    {
        return record(QStringLiteral("patchProgress %1 %2 %3 %4").arg(pos).arg(size).arg(done).arg(total));
    }
    bool patchEnd() override { return record(QStringLiteral("patchEnd")); }

private:
    bool record(const QString& call)
    {
        calls << call;
        return stopAt.isEmpty() || !call.startsWith(stopAt);
    }
};
using RecordingFeedbackPtr = IceUtil::Handle<RecordingFeedback>;

// A small release: a file of several progress steps, an empty one, nested ones.
void writeRelease(const ServerTree& tree)
{
    tree.write(QStringLiteral("a.txt"), "hello\n");
    tree.write(QStringLiteral("big.bin"), randomBytes(250000, 1));
    tree.write(QStringLiteral("empty.txt"), QByteArray());
    tree.write(QStringLiteral("sub/b.txt"), "b\n");
    tree.write(QStringLiteral("sub/deeper/c.txt"), "c\n");
    tree.publish();
}

// One patcher run (prepare, patch everything, finish) on `directory`.
struct Run {
    RecordingFeedbackPtr feedback = new RecordingFeedback;
    bool prepared = false;
    bool patched = false;
    QString error;
};

// The publisher's word on a release: the paths it lists and, per path, the
// size and SHA-256 of the content it released. The engine asks from its
// worker threads, several at once.
class PublishedRelease : public ContentAdmission {
public:
    PublishedRelease() = default;
    PublishedRelease(const PublishedRelease& other) : ContentAdmission(), contents(other.contents) {}

    std::map<std::string, QByteArray> contents; // directories map to "<directory>"
    mutable std::mutex askedMutex;
    mutable QStringList asked;

    bool lists(const std::string& path) const override { return contents.count(path) != 0; }
    std::optional<std::uint64_t> listedSize(const std::string& path) const override
    {
        const auto found = contents.find(path);
        if (found == contents.end() || found->second == "<directory>")
            return std::nullopt;
        return std::uint64_t(found->second.size());
    }
    bool admits(const std::string& path, std::uint64_t size, const std::array<unsigned char, 32>& sha256) const override
    {
        {
            std::lock_guard<std::mutex> lock(askedMutex);
            asked << QString::fromStdString(path);
        }
        const auto found = contents.find(path);
        return found != contents.end() && std::uint64_t(found->second.size()) == size
            && QCryptographicHash::hash(found->second, QCryptographicHash::Sha256)
            == QByteArray(reinterpret_cast<const char*>(sha256.data()), int(sha256.size()));
    }
};

Run runPatcher(const PatchServer& server, const QString& directory, bool thorough, const QString& stopAt = {},
               std::shared_ptr<const ContentAdmission> admission = nullptr)
{
    Run run;
    run.feedback->stopAt = stopAt;
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    init.properties->setProperty("Ice.Default.InvocationTimeout", "20000");
    Ice::CommunicatorPtr communicator = Ice::initialize(init);
    try {
        IcePatch2::PatcherPtr patcher = createEnginePatcher(
            communicator->stringToProxy("IcePatch2/server:" + server.endpointStd()), run.feedback, std::move(admission),
            engineSettings(init.properties, directory.toStdString(), thorough, 1));
        run.prepared = patcher->prepare();
        if (run.prepared) {
            run.patched = patcher->patch("");
            if (run.patched)
                patcher->finish();
        }
    } catch (const std::exception& error) {
        run.error = QString::fromStdString(error.what());
    }
    communicator->destroy();
    return run;
}

// The stock client's calls for a run of `files` (the server's summary
// entries, in order): each file started, its progress in 100 KiB steps up to
// its compressed size, ended; directories make no call.
QStringList stockPatchCalls(const FileList& files)
{
    Ice::Long total = 0;
    for (const FileEntry& entry : files)
        total += std::max<Ice::Long>(entry.size, 0);
    QStringList calls;
    Ice::Long done = 0;
    for (const FileEntry& entry : files) {
        if (entry.size < 0)
            continue;
        calls << QStringLiteral("patchStart %1 %2 %3 %4")
                     .arg(QString::fromStdString(entry.path))
                     .arg(entry.size)
                     .arg(done)
                     .arg(total);
        for (Ice::Long pos = 0; pos < entry.size;) {
            pos = std::min<Ice::Long>(pos + 102400, entry.size);
            calls << QStringLiteral("patchProgress %1 %2 %3 %4").arg(pos).arg(entry.size).arg(done + pos).arg(total);
        }
        done += entry.size;
        calls << QStringLiteral("patchEnd");
    }
    return calls;
}

QStringList fileListCalls()
{
    QStringList calls{QStringLiteral("fileListStart")};
    for (int i = 0; i < 256; ++i)
        calls << QStringLiteral("fileListProgress %1").arg((i + 1) * 100 / 256);
    calls << QStringLiteral("fileListEnd");
    return calls;
}

FileList serverSummary(const ServerTree& tree)
{
    return parseSummary(readFile(tree.path() + QStringLiteral("/IcePatch2.sum")).toStdString(), "server summary");
}

// Temporary files of the engine anywhere below `root`.
QStringList partFilesBelow(const QString& root)
{
    QStringList found;
    QDir dir(root);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.fileName().endsWith(QLatin1String(".tavren-part")))
            found << info.filePath();
        if (info.isDir() && !info.isSymLink())
            found << partFilesBelow(info.filePath());
    }
    return found;
}

} // namespace

class EnginePatcherTest : public QObject {
    Q_OBJECT

private slots:
    void callbacksAndFilesAsTheStockClient();
    void linksLeadingOutsideAreNotFollowed();
    void contentThatDoesNotCheckOutIsNotInstalled();
    void stopByTheFeedbackKeepsWholeFiles();
    void publishedReleaseDecidesWhatIsInstalled();
    void secondLauncherLeavesTheInstallationAlone();
    void decompressionStopsAtTheReleasedSize_data();
    void decompressionStopsAtTheReleasedSize();
};

// A fresh installation gets the stock client's whole sequence of callbacks,
// with the same arguments, and ends up with the server's summary byte for
// byte, so the stock client would take it over without a thorough pass. A
// second run has nothing to do and says nothing; a thorough one hashes every
// file in scan order and finds nothing to fetch.
void EnginePatcherTest::callbacksAndFilesAsTheStockClient()
{
    ServerTree tree;
    writeRelease(tree);
    PatchServer server(tree);
    QTemporaryDir installation;

    const Run first = runPatcher(server, installation.path(), false);
    QCOMPARE(first.error, QString());
    QVERIFY(first.prepared && first.patched);
    const FileList files = serverSummary(tree);
    QVERIFY(files.size() == 8 && files[2].path == "big.bin" && files[2].size > 204800);
    const QStringList expected =
        QStringList{QStringLiteral("noFileSummary"), QStringLiteral("checksumStart"), QStringLiteral("checksumEnd")}
        + fileListCalls() + stockPatchCalls(files);
    QCOMPARE(first.feedback->calls, expected);
    QCOMPARE(treeDifference(tree.path(), installation.path()), QString());
    QCOMPARE(readFile(installation.filePath(QStringLiteral("IcePatch2.sum"))),
             readFile(tree.path() + QStringLiteral("/IcePatch2.sum")));
    QVERIFY(!QFileInfo::exists(installation.filePath(QStringLiteral("IcePatch2.log"))));

    const Run second = runPatcher(server, installation.path(), false);
    QVERIFY(second.prepared && second.patched);
    QCOMPARE(second.feedback->calls, QStringList());

    const Run thorough = runPatcher(server, installation.path(), true);
    QVERIFY(thorough.prepared && thorough.patched);
    QCOMPARE(thorough.feedback->calls,
             (QStringList{QStringLiteral("checksumStart"), QStringLiteral("checksumProgress a.txt"),
                          QStringLiteral("checksumProgress big.bin"), QStringLiteral("checksumProgress empty.txt"),
                          QStringLiteral("checksumProgress sub/b.txt"),
                          QStringLiteral("checksumProgress sub/deeper/c.txt"), QStringLiteral("checksumEnd")}));
}

// Links inside the installation that point outside it: an update replaces
// the link (a file's and a directory's) with the real entry and writes
// nothing through it; a thorough run hashes no link target and removes a link
// the server does not list as the link it is.
void EnginePatcherTest::linksLeadingOutsideAreNotFollowed()
{
    ServerTree tree;
    writeRelease(tree);
    PatchServer firstServer(tree);
    QTemporaryDir installation;
    QVERIFY(runPatcher(firstServer, installation.path(), false).patched);
    firstServer.stop();

    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("victim.txt")), "precious");
    QVERIFY(QDir(outside.path()).mkdir(QStringLiteral("victimDir")));
    writeFile(outside.filePath(QStringLiteral("victimDir/keep.txt")), "kept");
    const QString inside = installation.path() + QLatin1Char('/');
    QVERIFY(QFile::remove(inside + QStringLiteral("a.txt")));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim.txt")), inside + QStringLiteral("a.txt")));
    QVERIFY(QDir(inside + QStringLiteral("sub")).removeRecursively());
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("victimDir")), inside + QStringLiteral("sub")));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("victimDir")), inside + QStringLiteral("extra")));

    tree.write(QStringLiteral("a.txt"), "hello again\n");
    tree.write(QStringLiteral("sub/b.txt"), "b again\n");
    tree.publish();
    PatchServer server(tree);
    const Run update = runPatcher(server, installation.path(), false);
    QCOMPARE(update.error, QString());
    QVERIFY(update.patched);
    QCOMPARE(readFile(outside.filePath(QStringLiteral("victim.txt"))), QByteArray("precious"));
    QCOMPARE(QDir(outside.filePath(QStringLiteral("victimDir"))).entryList(QDir::Files), QStringList{"keep.txt"});
    QVERIFY(!QFileInfo(inside + QStringLiteral("a.txt")).isSymLink());
    QCOMPARE(readFile(inside + QStringLiteral("a.txt")), QByteArray("hello again\n"));
    QVERIFY(!QFileInfo(inside + QStringLiteral("sub")).isSymLink());
    QCOMPARE(readFile(inside + QStringLiteral("sub/b.txt")), QByteArray("b again\n"));

    const Run verify = runPatcher(server, installation.path(), true);
    QCOMPARE(verify.error, QString());
    QVERIFY(verify.patched);
    QVERIFY(!verify.feedback->calls.contains(QStringLiteral("checksumProgress extra/keep.txt")));
    QVERIFY(!QFileInfo(inside + QStringLiteral("extra")).isSymLink()
            && !QFileInfo::exists(inside + QStringLiteral("extra")));
    QCOMPARE(readFile(outside.filePath(QStringLiteral("victimDir/keep.txt"))), QByteArray("kept"));
    QCOMPARE(treeDifference(tree.path(), installation.path()), QString());
}

// A compressed copy on the server that does not decompress to the listed
// checksum is fetched again, then fails the run with a line naming the file;
// the installed file keeps its old content and no temporary file stays.
void EnginePatcherTest::contentThatDoesNotCheckOutIsNotInstalled()
{
    ServerTree tree;
    writeRelease(tree);
    QTemporaryDir installation;
    {
        PatchServer server(tree);
        QVERIFY(runPatcher(server, installation.path(), false).patched);
    }
    tree.write(QStringLiteral("a.txt"), "hello v2\n");
    tree.publish();
    // Another content of the same compressed size stands in for the listed one.
    const QByteArray other = "HELLO V2\n";
    QByteArray compressed(600, '\0');
    auto length = unsigned(compressed.size());
    QCOMPARE(BZ2_bzBuffToBuffCompress(compressed.data(), &length, const_cast<char*>(other.constData()),
                                      unsigned(other.size()), 5, 0, 0),
             BZ_OK);
    compressed.resize(int(length));
    const QString copy = tree.path() + QStringLiteral("/a.txt.bz2");
    QCOMPARE(QFileInfo(copy).size(), qint64(compressed.size()));
    writeFile(copy, compressed);

    PatchServer server(tree);
    const Run run = runPatcher(server, installation.path(), false);
    QCOMPARE(run.error, QStringLiteral("The download of `a.txt' does not match the server's checksum."));
    QCOMPARE(readFile(installation.filePath(QStringLiteral("a.txt"))), QByteArray("hello\n"));
    QCOMPARE(partFilesBelow(installation.path()), QStringList());
}

// A false return from a progress callback stops the run at once: the file
// under way keeps its old content, the one finished before it is recorded in
// the log, and the next run replays the log, fetching only what is missing.
void EnginePatcherTest::stopByTheFeedbackKeepsWholeFiles()
{
    ServerTree tree;
    writeRelease(tree);
    QTemporaryDir installation;
    {
        PatchServer server(tree);
        QVERIFY(runPatcher(server, installation.path(), false).patched);
    }
    tree.write(QStringLiteral("a.txt"), "hello v2\n");
    const QByteArray newBig = randomBytes(700000, 2); // more than two requests
    tree.write(QStringLiteral("big.bin"), newBig);
    tree.publish();
    PatchServer server(tree);

    const QByteArray oldBig = readFile(installation.filePath(QStringLiteral("big.bin")));
    const Run stopped = runPatcher(server, installation.path(), false, QStringLiteral("patchProgress 102400"));
    QCOMPARE(stopped.error, QString());
    QVERIFY(stopped.prepared && !stopped.patched);
    QCOMPARE(readFile(installation.filePath(QStringLiteral("a.txt"))), QByteArray("hello v2\n"));
    QCOMPARE(readFile(installation.filePath(QStringLiteral("big.bin"))), oldBig);
    QCOMPARE(partFilesBelow(installation.path()), QStringList());
    QVERIFY(readFile(installation.filePath(QStringLiteral("IcePatch2.log"))).startsWith("-a.txt\t"));

    const Run resumed = runPatcher(server, installation.path(), false);
    QVERIFY(resumed.patched);
    const QStringList starts = resumed.feedback->calls.filter(QStringLiteral("patchStart"));
    QCOMPARE(starts.size(), 1);
    QVERIFY2(starts[0].startsWith(QLatin1String("patchStart big.bin")), qPrintable(starts[0]));
    QCOMPARE(treeDifference(tree.path(), installation.path()), QString());
}

// With the publisher's release: a path the server offers that the release does
// not list fails the run before anything is touched; content the release does
// not admit fails it before that file is put in place; otherwise every file
// is admitted by path, size and SHA-256.
void EnginePatcherTest::publishedReleaseDecidesWhatIsInstalled()
{
    ServerTree tree;
    writeRelease(tree);
    PatchServer server(tree);
    const auto release = std::make_shared<PublishedRelease>();
    for (const char* directory : {".", "sub", "sub/deeper"})
        release->contents[directory] = "<directory>";
    for (const char* file : {"a.txt", "big.bin", "empty.txt", "sub/b.txt", "sub/deeper/c.txt"})
        release->contents[file] = readFile(tree.path() + QLatin1Char('/') + QLatin1String(file));

    QTemporaryDir unlisted;
    auto partial = std::make_shared<PublishedRelease>(*release);
    partial->contents.erase("sub/b.txt");
    const Run refused = runPatcher(server, unlisted.path(), false, {}, partial);
    QCOMPARE(refused.error,
             QStringLiteral("The publisher's release does not list `sub/b.txt', which the patch server offers."));
    QVERIFY(!QFileInfo::exists(unlisted.filePath(QStringLiteral("a.txt"))));
    QVERIFY(!QFileInfo::exists(unlisted.filePath(QStringLiteral("sub"))));

    QTemporaryDir tampered;
    auto other = std::make_shared<PublishedRelease>(*release);
    other->contents["big.bin"] = randomBytes(250000, 9);
    const Run notAdmitted = runPatcher(server, tampered.path(), false, {}, other);
    QCOMPARE(notAdmitted.error, QStringLiteral("The content of `big.bin' is not the one the publisher released."));
    QVERIFY(!QFileInfo::exists(tampered.filePath(QStringLiteral("big.bin"))));
    QCOMPARE(partFilesBelow(tampered.path()), QStringList());

    QTemporaryDir installation;
    const Run admitted = runPatcher(server, installation.path(), false, {}, release);
    QCOMPARE(admitted.error, QString());
    QVERIFY(admitted.patched);
    release->asked.sort();
    QCOMPARE(release->asked,
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("big.bin"), QStringLiteral("empty.txt"),
                          QStringLiteral("sub/b.txt"), QStringLiteral("sub/deeper/c.txt")}));
    QCOMPARE(treeDifference(tree.path(), installation.path()), QString());
}

// While one launcher updates an installation, a second one started on it
// says so and touches nothing.
void EnginePatcherTest::secondLauncherLeavesTheInstallationAlone()
{
    Sandbox sandbox;
    sandbox.write(QStringLiteral("patch.conf"), "IcePatch2.Endpoints=" + deadEndpoint().toUtf8() + '\n');
    const QStringList before = QDir(sandbox.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::unique_ptr<InstallationLock> first = InstallationLock::tryAcquire(sandbox.root().toStdString());
    QVERIFY(first);

    RecordingWindow window;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
    QCOMPARE(window.statusLines(), QStringList{QStringLiteral("Another launcher is updating this installation.")});
    QCOMPARE(QDir(sandbox.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    first.reset();
    QVERIFY(InstallationLock::tryAcquire(sandbox.root().toStdString()));
}

void EnginePatcherTest::decompressionStopsAtTheReleasedSize_data()
{
    QTest::addColumn<bool>("signedRelease");
    QTest::addColumn<QString>("error");
    QTest::newRow("with the publisher's release")
        << true
        << QStringLiteral("The download of `small.txt' decompresses to more than the 12 bytes the publisher's "
                          "release lists.");
    // Only the checksum can refuse it then, after the whole stream (within
    // the cap), and a second download.
    QTest::newRow("without") << false
                             << QStringLiteral("The download of `small.txt' does not match the server's checksum.");
}

// The server's copy of a 12-byte file swapped for a bzip2 stream of 64 MiB of
// zeros, listed with that stream's size: with the publisher's release the
// decoder stops as soon as the output passes the released size, the run
// fails at once with a line that says so, and nothing takes the file's place.
void EnginePatcherTest::decompressionStopsAtTheReleasedSize()
{
    QFETCH(bool, signedRelease);
    QFETCH(QString, error);
    ServerTree tree;
    tree.write(QStringLiteral("small.txt"), "twelve bytes");
    tree.publish();
    const QByteArray zeros(64 * 1024 * 1024, '\0');
    QByteArray bomb(256 * 1024, '\0');
    auto length = unsigned(bomb.size());
    QCOMPARE(BZ2_bzBuffToBuffCompress(bomb.data(), &length, const_cast<char*>(zeros.constData()),
                                      unsigned(zeros.size()), 5, 0, 0),
             BZ_OK);
    bomb.resize(int(length));
    writeFile(tree.path() + QStringLiteral("/small.txt.bz2"), bomb);
    const QString summaryPath = tree.path() + QStringLiteral("/IcePatch2.sum");
    QList<QByteArray> lines = readFile(summaryPath).split('\n');
    for (QByteArray& line : lines) {
        QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 4 && fields[0] == "small.txt") {
            fields[2] = QByteArray::number(bomb.size());
            line = fields.join('\t');
        }
    }
    writeFile(summaryPath, lines.join('\n'));
    PatchServer server(tree);
    const auto release = std::make_shared<PublishedRelease>();
    release->contents["."] = "<directory>";
    release->contents["small.txt"] = "twelve bytes";
    QTemporaryDir installation;

    const Run run = runPatcher(server, installation.path(), false, {}, signedRelease ? release : nullptr);
    QCOMPARE(run.error, error);
    QVERIFY(!QFileInfo::exists(installation.filePath(QStringLiteral("small.txt"))));
    QCOMPARE(QDir(installation.path()).entryList({QStringLiteral("*.tavren-part")}, QDir::Files | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(EnginePatcherTest)
#include "EnginePatcher_test.moc"
