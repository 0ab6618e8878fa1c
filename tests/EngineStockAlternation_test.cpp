// SPDX-License-Identifier: GPL-2.0-only
// The launcher's update run and the stock icepatch2client take turns on one
// installation across three releases, each served by a real icepatch2server:
// each picks up the file summary the other left, with no thorough pass, and
// leaves the installation equal to the release it was served. Side by side on
// two installations, both leave the same permission bits under the player's
// umask.

#include "launcher/patch/PatchRun.h"

#include "support/GameRelease.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <IceUtil/Config.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

const QStringList ownFiles{QStringLiteral("IcePatch2.sum"), QStringLiteral("IcePatch2.log"),
                           QStringLiteral("patch.conf")};
const QString noSummary = QStringLiteral("File summary not found -  performing thorough patch");

// What went wrong with one turn, or empty.
QString launcherTurn(const Sandbox& sandbox, const PatchServer& server, bool fresh, const QByteArray& extra = {})
{
    // The launcher's verification pass may remove what is not released,
    // this configuration included: it is written anew every turn.
    writePatchConfiguration(sandbox, {server.endpoint()}, {}, extra);
    RecordingWindow window;
    window.licenseAccepted = true;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
    const QStringList lines = window.statusLines();
    if (lines.last() != QLatin1String("Update finished sucessfully."))
        return QStringLiteral("the launcher's run failed:\n") + lines.join('\n');
    if (!fresh && lines.contains(noSummary))
        return QStringLiteral("the launcher's run did not take the summary it found:\n") + lines.join('\n');
    return {};
}

QString stockTurn(const QString& root, const PatchServer& server, bool fresh, const QStringList& options = {})
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--IcePatch2Client.Proxy=IcePatch2/server:") + server.endpoint()};
    if (fresh)
        arguments << QStringLiteral("-t");
    arguments << options;
    client.start(QStringLiteral("icepatch2client"), arguments << root);
    // It reads its input for a key that stops it, so the input stays open and
    // empty. Without a summary it would ask whether to scan the whole
    // installation: that ends the turn as a failure.
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    while (client.state() != QProcess::NotRunning && !deadline.hasExpired()
           && !output.contains("Do a thorough patch?")) {
        client.waitForReadyRead(50);
        output += client.readAll();
    }
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        return QStringLiteral("the stock client did not end: ") + QString::fromLocal8Bit(output.right(2000));
    }
    output += client.readAll();
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return QStringLiteral("the stock client failed: ") + QString::fromLocal8Bit(output.right(2000));
    return {};
}

// Every entry below a root with its permission bits, the configuration the
// launcher's turn needs left out.
QMap<QString, QString> modesBelow(const QString& root)
{
    QMap<QString, QString> modes;
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString relative = path.mid(root.size() + 1);
        if (relative == QLatin1String("patch.conf"))
            continue;
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
            modes.insert(relative, QString::number(status.st_mode & 07777, 8));
    }
    return modes;
}

// A release with executables, one of them emptied by the next release.
void writeReleaseWithExecutables(const ServerTree& tree, int version)
{
    tree.write(QStringLiteral("data/plain.txt"), "plain " + QByteArray::number(version));
    tree.write(QStringLiteral("bin/run.sh"), "#!/bin/sh\necho " + QByteArray::number(version) + '\n');
    tree.write(QStringLiteral("bin/emptied.sh"), version == 1 ? QByteArray("#!/bin/sh\nexit 0\n") : QByteArray());
    tree.write(QStringLiteral("bin/tool"), QByteArray(2000, char('a' + version)));
    for (const QString& name :
         {QStringLiteral("bin/run.sh"), QStringLiteral("bin/emptied.sh"), QStringLiteral("bin/tool")})
        if (!QFile::setPermissions(tree.path() + u'/' + name,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                       | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
            qFatal("cannot make %s executable", qPrintable(name));
    tree.publish();
}

// Sets the process's umask while it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : _previous(::umask(mask)) {}
    ~Umask() { ::umask(_previous); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t _previous;
};

} // namespace

class EngineStockAlternationTest : public QObject {
    Q_OBJECT

private slots:
    void turnsOnOneInstallation_data();
    void turnsOnOneInstallation();
    void leavesTheStockClientsModes_data();
    void leavesTheStockClientsModes();
};

void EngineStockAlternationTest::turnsOnOneInstallation_data()
{
    QTest::addColumn<bool>("launcherFirst");
    QTest::newRow("launcher, stock client, launcher") << true;
    QTest::newRow("stock client, launcher, stock client") << false;
}

void EngineStockAlternationTest::turnsOnOneInstallation()
{
    QFETCH(bool, launcherFirst);
    Sandbox sandbox;
    for (int release = 1; release <= 3; ++release) {
        ServerTree tree;
        writeGameRelease(tree, release, 60);
        PatchServer server(tree);
        const bool launcher = (release % 2 == 1) == launcherFirst;
        const QString failure =
            launcher ? launcherTurn(sandbox, server, release == 1) : stockTurn(sandbox.root(), server, release == 1);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("release %1: ").arg(release) + failure));
        QCOMPARE(firstFileDifference(publishedFiles(tree), everyFile(sandbox.root(), ownFiles)), QString());
    }
}

void EngineStockAlternationTest::leavesTheStockClientsModes_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("remove");
    QTest::newRow("umask 022") << 022 << 0;
    QTest::newRow("umask 077") << 077 << 0;
    QTest::newRow("umask 022, removal on") << 022 << 1;
}

// Two releases, the second emptying an executable, installed by the stock
// client in one folder and by the launcher in another with the same removal
// setting: every file, folder and the summary end with the same permission
// bits.
void EngineStockAlternationTest::leavesTheStockClientsModes()
{
    QFETCH(int, mask);
    QFETCH(int, remove);
    const Umask umask(static_cast<mode_t>(mask));
    const QByteArray setting = "IcePatch2.Remove=" + QByteArray::number(remove);
    Sandbox sandbox;
    QTemporaryDir stockRoot;
    for (int release = 1; release <= 2; ++release) {
        ServerTree tree;
        writeReleaseWithExecutables(tree, release);
        PatchServer server(tree);
        QString failure = stockTurn(stockRoot.path(), server, release == 1,
                                    {QStringLiteral("--IcePatch2Client.Remove=%1").arg(remove)});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = launcherTurn(sandbox, server, release == 1, setting + '\n');
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(modesBelow(sandbox.root()), modesBelow(stockRoot.path()));
    }
}

QTEST_GUILESS_MAIN(EngineStockAlternationTest)
#include "EngineStockAlternation_test.moc"
