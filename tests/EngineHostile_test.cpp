// SPDX-License-Identifier: GPL-2.0-only
// Update runs against a patch server that lies: its list names paths outside
// the installation or through links, its bytes do not match what it listed,
// its replies come short, empty or never. Whatever it does, the run ends with a
// failure line in bounded time, nothing outside the installation changes, and
// every file the installation had keeps its content or gets the one a truthful
// server would have sent.

#include "hardening/FaultScenario.h"

#include "launcher/patch/PatchRun.h"

#include "support/HostileFileServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/TreeState.h"

#include <IceUtil/Config.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

using Files = QMap<QString, QByteArray>;

const QString installationName = QStringLiteral("game");
const QString assets = QStringLiteral("q/PublicRelease/assets.q");
const std::string assetsPath = assets.toStdString();

Files release(int version)
{
    const QByteArray number = QByteArray::number(version);
    return {
        {QStringLiteral("tavrennews.rtf"), "{\\rtf1 Tavren news of release " + number + ".}"},
        {QStringLiteral("License.rtf"), "{\\rtf1 Licence agreement.}"},
        {QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"),
         QByteArray(2000, 'c') + "VERSION=" + number},
        {QStringLiteral("q/PublicRelease/assets.ver"), number + '\n'},
        {assets, randomBytes(64 * 1024, quint32(version))},
    };
}

// A file the run damaged: one of the installation's files that is gone, or
// holds neither its earlier content nor what a truthful server publishes (when
// the run may have got that far).
QString damagedFile(const TreeSnapshot& before, const QString& root, const Files& truthful)
{
    for (auto file = before.cbegin(); file != before.cend(); ++file) {
        QFile in(QDir(root).filePath(file.key()));
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("missing: ") + file.key();
        const QByteArray now = in.readAll();
        if (now == file.value())
            continue;
        if (truthful.isEmpty())
            return QStringLiteral("changed although nothing was to be touched: ") + file.key();
        if (now != truthful.value(file.key()))
            return QStringLiteral("damaged: ") + file.key();
    }
    return {};
}

// Short limits, so that a server that never answers costs a second or two.
void writeConfiguration(const QString& installation, const QString& endpoint)
{
    QByteArray text = "Ice.Default.Timeout=1000\nIce.Default.InvocationTimeout=2000\n";
    for (int i = 0; i < 4; ++i) {
        const QByteArray suffix = i == 0 ? QByteArray() : QByteArray::number(i + 1);
        text += "IcePatch2.Endpoints" + suffix + '=' + (i == 0 ? endpoint : deadEndpoint()).toUtf8() + '\n';
        text += "IcePatch2.PrepatchEndpoints" + suffix + '=' + deadEndpoint().toUtf8() + '\n';
    }
    writeFileBelow(installation, QStringLiteral("patch.conf"), text);
}

void run(RecordingWindow& window)
{
    window.licenseAccepted = true;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
}

// A sandbox holding the installation (release 1, put there by a truthful run
// through the same server) and, beside it, files and a directory the server
// must never reach. The server then lists release 2.
struct Fixture {
    Sandbox sandbox;
    QString outside = sandbox.root();
    QString installation = sandbox.path(installationName);
    HostileFileServer server;
    Files truthful = release(2);

    Fixture()
    {
        sandbox.write(QStringLiteral("outside.txt"), "the player's letter");
        sandbox.write(QStringLiteral("canary/victim.txt"), "the player's notes");
        sandbox.write(QStringLiteral("canary/dir/kept.txt"), "the player's saved game");
        if (!QDir().mkpath(installation) || !QDir::setCurrent(installation))
            qFatal("cannot enter the installation");
        writeConfiguration(installation, server.endpoint());
        server.publish(release(1));
        RecordingWindow first;
        run(first);
        if (first.statusLines().last() != QLatin1String("Update finished sucessfully."))
            qFatal("the installation of release 1 could not be set up: %s", qPrintable(first.statusLines().join('\n')));
        server.publish(truthful);
    }

    // Lists a file with truthful checksum and size, served honestly.
    void list(const std::string& path, const QByteArray& content)
    {
        server.addEntries({fileEntry(path, content)});
        server.serveBytes(path, bzip2(content));
    }
    // Replaces the listed entry of a file of the release.
    void relist(const std::string& path, const ListedEntry& entry)
    {
        server.removeEntries(path);
        server.addEntries({entry});
    }
    void link(const QString& name, const QString& target) const
    {
        if (!QFile::link(target, QDir(installation).filePath(name)))
            qFatal("cannot make the link %s", qPrintable(name));
    }
};

// When a correct run can tell: a list is checked whole before anything is
// touched; a transfer or a path in the installation only once the run gets to
// it, when the files patched first (the news come first) may already be new.
// When a lie shows: in the list, checked whole before anything is touched; on
// the way, after files before it may have been patched; or never, because a
// link where the list names an entry is an entry of the installation like any
// other, replaced by what the list names and never followed.
enum class Refused { BeforeAnyChange, WhenReached, LinkReplaced };

struct Hostility {
    const char* name;
    Refused refused;
    std::function<void(Fixture&)> apply;
};

const std::vector<Hostility>& hostilities()
{
    static const std::vector<Hostility> all{
        {"parent components lead out of the installation", Refused::BeforeAnyChange,
         [](Fixture& f) {
             f.list("../canary/victim.txt", "written from outside");
             f.list("../planted.txt", "written from outside");
             f.server.addEntries({directoryEntry("../escaped"), directoryEntry("q/../../escaped-too")});
         }},
        {"absolute paths", Refused::BeforeAnyChange,
         [](Fixture& f) {
             f.list((f.outside + QStringLiteral("/canary/victim.txt")).toStdString(), "written from outside");
             f.server.addEntries({directoryEntry((f.outside + QStringLiteral("/absolute")).toStdString())});
         }},
        {"empty and dot components", Refused::BeforeAnyChange,
         [](Fixture& f) {
             f.list("q//double-slash.txt", "an empty component");
             f.list("./dot.txt", "a dot component");
             f.list("q/./dot-inside.txt", "a dot component");
             f.server.addEntries({directoryEntry("")});
         }},
        {"the patch client's own bookkeeping files", Refused::BeforeAnyChange,
         [](Fixture& f) {
             f.list("IcePatch2.sum", "a summary of the server's making");
             f.list("IcePatch2.log", "a log of the server's making");
         }},
        {"backslashes", Refused::BeforeAnyChange,
         [](Fixture& f) { f.list("..\\canary\\victim.txt", "a Windows path"); }},
        {"control bytes", Refused::BeforeAnyChange,
         [](Fixture& f) {
             f.list(std::string("news\x01.rtf"), "a control byte");
             f.list(std::string("line\nbreak.txt"), "a line break");
         }},
        {"over-long path", Refused::BeforeAnyChange,
         [](Fixture& f) {
             std::string path;
             for (int depth = 0; depth < 30; ++depth) {
                 path += (depth ? "/" : "") + std::string(200, char('a' + depth % 26));
                 f.server.addEntries({directoryEntry(path)});
             }
             f.list(path + "/deep.txt", "far down");
         }},
#ifndef _WIN32
        // QFile::link makes a shortcut on Windows; the door's Windows links are
        // InstallationWindows_test's.
        {"a link in the installation to a file outside", Refused::LinkReplaced,
         [](Fixture& f) {
             f.link(QStringLiteral("linked.txt"), f.outside + QStringLiteral("/canary/victim.txt"));
             f.list("linked.txt", "written through the link");
         }},
        {"a link in the installation to a directory outside", Refused::LinkReplaced,
         [](Fixture& f) {
             f.link(QStringLiteral("linkdir"), f.outside + QStringLiteral("/canary/dir"));
             f.server.addEntries({directoryEntry("linkdir")});
             f.list("linkdir/kept.txt", "written through the link");
             f.list("linkdir/planted.txt", "planted through the link");
         }},
#endif
        {"an entry listed twice", Refused::BeforeAnyChange,
         [](Fixture& f) { f.server.addEntries({fileEntry("tavrennews.rtf", "{\\rtf1 The other news.}")}); }},
        {"a file listed where the list has a directory", Refused::BeforeAnyChange,
         [](Fixture& f) {
             f.list("notes.txt", "a file");
             f.list("notes.txt/inner.txt", "below a file");
         }},
        {"a checksum of the wrong length", Refused::BeforeAnyChange,
         [](Fixture& f) {
             ListedEntry entry = fileEntry("short-sum.txt", "any content");
             entry.checksum.resize(19);
             f.server.addEntries({entry});
             f.server.serveBytes("short-sum.txt", bzip2("any content"));
         }},
        {"content that differs from its checksum", Refused::WhenReached,
         [](Fixture& f) {
             const QByteArray forged = bzip2("forged assets");
             ListedEntry entry = fileEntry(assetsPath, f.truthful.value(assets));
             entry.size = forged.size();
             f.relist(assetsPath, entry);
             f.server.serveBytes(assetsPath, forged);
         }},
        {"a list that changes between calls", Refused::BeforeAnyChange,
         [](Fixture& f) {
             // The checksums describe the release; the entries answered
             // afterwards list other news.
             const QByteArray swapped = "{\\rtf1 Swapped news.}";
             std::vector<ListedEntry> later = f.server.entries();
             for (ListedEntry& entry : later)
                 if (entry.path == "tavrennews.rtf")
                     entry = fileEntry("tavrennews.rtf", swapped);
             f.server.listLater(later);
             f.server.serveBytes("tavrennews.rtf", bzip2(swapped));
         }},
        {"short replies", Refused::WhenReached,
         [](Fixture& f) { f.server.setTransfer(assetsPath, Transfer::Truncated); }},
        {"empty replies forever", Refused::WhenReached,
         [](Fixture& f) { f.server.setTransfer(assetsPath, Transfer::Empty); }},
        {"a reply that never comes", Refused::WhenReached,
         [](Fixture& f) { f.server.setTransfer(assetsPath, Transfer::Never); }},
        {"a declared size far larger than the content", Refused::WhenReached,
         [](Fixture& f) {
             ListedEntry entry = fileEntry(assetsPath, f.truthful.value(assets));
             entry.size = 32 * 1024 * 1024;
             f.relist(assetsPath, entry);
         }},
        {"a million entries", Refused::BeforeAnyChange,
         [](Fixture& f) {
             // All in one partition, as one reply; the checksums need only be
             // distinct, as no file is ever fetched.
             std::vector<ListedEntry> many{directoryEntry("many")};
             many.reserve(1000001);
             char path[32];
             for (int i = 0; i < 1000000; ++i) {
                 std::snprintf(path, sizeof path, "many/%07d", i);
                 Ice::ByteSeq checksum(20, 0);
                 checksum[1] = Ice::Byte(i >> 16);
                 checksum[2] = Ice::Byte(i >> 8);
                 checksum[3] = Ice::Byte(i);
                 many.push_back({path, std::move(checksum), 0, false});
             }
             f.server.addEntries(std::move(many));
         }},
    };
    return all;
}

} // namespace

class EngineHostileTest : public QObject {
    Q_OBJECT

private slots:
    void truthfulServerUpdatesTheInstallation();
    void hostileServerIsRefused_data();
    void hostileServerIsRefused();
};

// The fixture itself: the same server telling the truth gets release 2 installed.
void EngineHostileTest::truthfulServerUpdatesTheInstallation()
{
    Fixture f;
    const TreeState outside = treeState(f.outside, installationName);
    RecordingWindow window;
    run(window);
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    TreeSnapshot installed = snapshotTree(f.installation);
    installed.remove(QStringLiteral("patch.conf"));
    QCOMPARE(installed, f.truthful);
    QCOMPARE(firstChange(outside, treeState(f.outside, installationName)), QString());
}

void EngineHostileTest::hostileServerIsRefused_data()
{
    QTest::addColumn<int>("hostility");
    for (std::size_t i = 0; i < hostilities().size(); ++i)
        QTest::newRow(hostilities()[i].name) << int(i);
}

void EngineHostileTest::hostileServerIsRefused()
{
    QFETCH(int, hostility);
    Fixture f;
    hostilities()[std::size_t(hostility)].apply(f);
    TreeSnapshot before = snapshotTree(f.installation);
    before.remove(QStringLiteral("patch.conf"));
    const TreeState outside = treeState(f.outside, installationName);

    QElapsedTimer elapsed;
    elapsed.start();
    RecordingWindow window;
    run(window);
    // A liveness bound, far above what any case needs.
    QVERIFY2(elapsed.elapsed() < 60000, "the run did not end in bounded time");

    // Every broken promise at once, so that a failure says all that went wrong.
    const Refused refused = hostilities()[std::size_t(hostility)].refused;
    const QStringList lines = window.statusLines();
    QStringList broken;
    if (refused == Refused::LinkReplaced) {
        if (lines.isEmpty() || lines.last() != QLatin1String("Update finished sucessfully."))
            broken << QStringLiteral("the run did not replace the links but ended with \"%1\"")
                          .arg(lines.value(lines.size() - 1));
        QDirIterator entries(f.installation, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            if (QFileInfo(entries.next()).isSymLink())
                broken << QStringLiteral("a link is left in the installation: ") + entries.filePath();
    } else if (lines.isEmpty() || !lines.last().endsWith(QLatin1String("update failed!"))) {
        broken << QStringLiteral("the run did not end with a failure line but with \"%1\"")
                      .arg(lines.value(lines.size() - 1));
    }
    if (!endedWithButtonsEnabled(window))
        broken << QStringLiteral("the window was not handed back once, at the end");
    const QString outsideChange = firstChange(outside, treeState(f.outside, installationName));
    if (!outsideChange.isEmpty())
        broken << QStringLiteral("outside the installation, ") + outsideChange;
    // The links' own entries were replaced on purpose; what the links pointed
    // to is checked outside.
    if (refused == Refused::LinkReplaced)
        for (const QString& link : {QStringLiteral("linked.txt"), QStringLiteral("linkdir/kept.txt")})
            before.remove(link);
    const QString damaged =
        damagedFile(before, f.installation, refused == Refused::BeforeAnyChange ? Files() : f.truthful);
    if (!damaged.isEmpty())
        broken << QStringLiteral("in the installation, ") + damaged;
    QVERIFY2(broken.isEmpty(),
             qPrintable(broken.join(QLatin1String("; ")) + QStringLiteral("\nStatus lines:\n")
                        + lines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(EngineHostileTest)
#include "EngineHostile_test.moc"
