// The launcher's update run and the stock icepatch2client take turns on one
// installation across three releases, each served by a real icepatch2server:
// each picks up the file summary the other left, with no thorough pass, and
// leaves the installation equal to the release it was served.

#include "launcher/patch/PatchRun.h"

#include "support/GameRelease.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <IceUtil/Config.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

const QStringList ownFiles{QStringLiteral("IcePatch2.sum"), QStringLiteral("IcePatch2.log"),
                           QStringLiteral("patch.conf")};
const QString noSummary = QStringLiteral("File summary not found -  performing thorough patch");

// What went wrong with one turn, or empty.
QString launcherTurn(const Sandbox& sandbox, const PatchServer& server, bool fresh)
{
    // The launcher's verification pass may remove what is not released,
    // this configuration included: it is written anew every turn.
    writePatchConfiguration(sandbox, {server.endpoint()});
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

QString stockTurn(const Sandbox& sandbox, const PatchServer& server, bool fresh)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--IcePatch2Client.Proxy=IcePatch2/server:") + server.endpoint()};
    if (fresh)
        arguments << QStringLiteral("-t");
    client.start(QStringLiteral("icepatch2client"), arguments << sandbox.root());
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

} // namespace

class EngineStockAlternationTest : public QObject {
    Q_OBJECT

private slots:
    void turnsOnOneInstallation_data();
    void turnsOnOneInstallation();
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
            launcher ? launcherTurn(sandbox, server, release == 1) : stockTurn(sandbox, server, release == 1);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("release %1: ").arg(release) + failure));
        QCOMPARE(firstFileDifference(publishedFiles(tree), everyFile(sandbox.root(), ownFiles)), QString());
    }
}

QTEST_GUILESS_MAIN(EngineStockAlternationTest)
#include "EngineStockAlternation_test.moc"
