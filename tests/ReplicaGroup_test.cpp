// SPDX-License-Identifier: GPL-2.0-only
// Patch servers named by replica group through a locator: what a configuration
// may name, and a registry that refuses connections or never answers. The
// replicas themselves, failover included, are tried against a real IceGrid
// deployment in ReplicaGroupFailover_test.

#include "launcher/patch/PatchConfiguration.h"
#include "launcher/patch/PatchRun.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PatchServerProxy.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/SilentLocator.h"
#include "support/TestCertificates.h"

#include <Ice/Communicator.h>
#include <Ice/Initialize.h>
#include <Ice/Proxy.h>
#include <IceUtil/Config.h>

#include <QTest>

#include <chrono>
#include <future>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

const QString networkError = QStringLiteral("Network error - update failed!");
const QString registryNotResponding = QStringLiteral("Patch server registry not responding: ");

QByteArray locatorLine(const QString& proxy)
{
    return "Ice.Default.Locator=" + proxy.toUtf8() + "\n";
}

void run(RecordingWindow& window)
{
    window.licenseAccepted = true;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
}

// The proxy a phase's patcher is made with, as the run would set it.
QString proxyOf(const PatchRunState& state, const std::string& group, const std::string& firstEndpoint)
{
    if (group.empty() && firstEndpoint.empty())
        return {};
    state.properties->setProperty("IcePatch2.ReplicaGroup", group);
    state.properties->setProperty("IcePatch2.Endpoints", firstEndpoint);
    return QString::fromStdString(patchServerProxy(state.properties));
}

} // namespace

class ReplicaGroupTest : public QObject {
    Q_OBJECT

private slots:
    void configurationNamesGroupsForTheLocator_data();
    void configurationNamesGroupsForTheLocator();
    void configurationThatCannotBeUsedIsRefused_data();
    void configurationThatCannotBeUsedIsRefused();
    void registryThatRefusesEndsTheRunWithItsOwnLine();
    void silentRegistryIsGivenUpOnInBoundedTime();
};

void ReplicaGroupTest::configurationNamesGroupsForTheLocator_data()
{
    QTest::addColumn<QByteArray>("configuration");
    QTest::addColumn<QString>("patchProxy");
    QTest::addColumn<QString>("prepatchProxy");
    QTest::addColumn<QString>("locatorTimeout");

    const QByteArray locator = locatorLine(QStringLiteral("TavrenGrid/Locator:tcp -h 127.0.0.1 -p 4061"));
    QTest::newRow("both phases by group")
        << locator + "IcePatch2.ReplicaGroup=TavrenPatch\nIcePatch2.PrepatchReplicaGroup=TavrenPrepatch\n"
        << "IcePatch2/server@TavrenPatch"
        << "IcePatch2/server@TavrenPrepatch"
        << "10000";
    // The other phase keeps its endpoints, and a configured instance name is used.
    QTest::newRow("prepatch by endpoint, own instance") << locator
            + "IcePatch2.ReplicaGroup=TavrenPatch\nIcePatch2.InstanceName=Tavren\n"
              "IcePatch2.PrepatchEndpoints=tcp -h 127.0.0.1 -p 7\n"
                                                        << "Tavren/server@TavrenPatch"
                                                        << "Tavren/server:tcp -h 127.0.0.1 -p 7"
                                                        << "10000";
    // A configuration that uses TLS asks for secure endpoints from the locator,
    // gets no plain built-in prepatch servers, and the locator's bound follows
    // the configured connect bound.
    QTest::newRow("TLS") << locator + TestCertificates::get().clientConfiguration(TestCertificates::get().ca())
            + "IcePatch2.ReplicaGroup=TavrenPatch\nIce.Default.Timeout=2500\n"
                         << "IcePatch2/server -s @ TavrenPatch" << QString() << "2500";
    QTest::newRow("configured locator bound kept")
        << locator + "IcePatch2.ReplicaGroup=TavrenPatch\nIce.Default.Locator.InvocationTimeout=700\n"
        << "IcePatch2/server@TavrenPatch"
        << "IcePatch2/server:<built-in>"
        << "700";
}

void ReplicaGroupTest::configurationNamesGroupsForTheLocator()
{
    QFETCH(QByteArray, configuration);
    QFETCH(QString, patchProxy);
    QFETCH(QString, prepatchProxy);
    QFETCH(QString, locatorTimeout);
    // A phase the configuration leaves out keeps the built-in servers.
    prepatchProxy.replace(QStringLiteral("<built-in>"),
                          QString::fromStdString(PatchSettings::read(Ice::createProperties()).prepatchEndpoints[0]));

    Sandbox sandbox;
    sandbox.write(QStringLiteral("patch.conf"), configuration);
    RecordingWindow window;
    PatchRunState state;
    QCOMPARE(configurePatchRun(window, state, {"Launcher"}, ICE_INT_VERSION), ConfigurationOutcome::Ready);
    QCOMPARE(window.statusLines(), QStringList());

    const PatchSettings& settings = state.settings;
    QCOMPARE(settings.endpoints[0], std::string());
    QCOMPARE(proxyOf(state, settings.replicaGroup, settings.endpoints[0]), patchProxy);
    QCOMPARE(proxyOf(state, settings.prepatchReplicaGroup, settings.prepatchEndpoints[0]), prepatchProxy);
    QCOMPARE(settings.hasPrepatchServers(), !prepatchProxy.isEmpty());
    QCOMPARE(QString::fromStdString(state.properties->getProperty("Ice.Default.Locator.InvocationTimeout")),
             locatorTimeout);

    // The run's own communicator reads the proxy as the group it names, secure
    // when the configuration uses TLS.
    const Ice::ObjectPrx proxy = state.communicator->stringToProxy(patchProxy.toStdString());
    QCOMPARE(proxy->ice_getAdapterId(), std::string("TavrenPatch"));
    QCOMPARE(proxy->ice_isSecure(), patchProxy.contains(QLatin1String("-s")));
    state.communicator->destroy();
}

void ReplicaGroupTest::configurationThatCannotBeUsedIsRefused_data()
{
    QTest::addColumn<QByteArray>("configuration");
    QTest::addColumn<QString>("reason");

    const QByteArray locator = locatorLine(QStringLiteral("TavrenGrid/Locator:tcp -h 127.0.0.1 -p 4061"));
    QTest::newRow("full patch by group and endpoint")
        << locator + "IcePatch2.ReplicaGroup=TavrenPatch\nIcePatch2.Endpoints2=tcp -h 127.0.0.1 -p 7\n"
        << "it names both a replica group (IcePatch2.ReplicaGroup) and endpoints (IcePatch2.Endpoints) for the "
           "same servers; name one or the other";
    QTest::newRow("prepatch by group and endpoint")
        << locator
            + "IcePatch2.Endpoints=tcp -h 127.0.0.1 -p 7\nIcePatch2.PrepatchReplicaGroup=TavrenPrepatch\n"
              "IcePatch2.PrepatchEndpoints=tcp -h 127.0.0.1 -p 8\n"
        << "it names both a replica group (IcePatch2.PrepatchReplicaGroup) and endpoints "
           "(IcePatch2.PrepatchEndpoints) for the same servers; name one or the other";
    QTest::newRow("group without locator")
        << QByteArray("IcePatch2.ReplicaGroup=TavrenPatch\n")
        << "it names a replica group (IcePatch2.ReplicaGroup) but no locator (Ice.Default.Locator) to find it";
    // Text Ice would read as endpoints or options must not slip into the proxy.
    QTest::newRow("group with endpoints")
        << locator + "IcePatch2.ReplicaGroup=TavrenPatch:tcp -h 127.0.0.78 -p 1\n"
        << "IcePatch2.ReplicaGroup \"TavrenPatch:tcp -h 127.0.0.78 -p 1\" is not a valid replica group name: ";
    QTest::newRow("group with options")
        << locator + "IcePatch2.PrepatchReplicaGroup=TavrenPrepatch -t\nIcePatch2.Endpoints=tcp -p 7\n"
        << "IcePatch2.PrepatchReplicaGroup \"TavrenPrepatch -t\" is not a valid replica group name: ";
    QTest::newRow("locator Ice cannot parse")
        << QByteArray("Ice.Default.Locator=TavrenGrid/Locator:tcp -h\nIcePatch2.ReplicaGroup=TavrenPatch\n") << "";
}

// Refused before anyone is contacted: the locator named here does not exist.
void ReplicaGroupTest::configurationThatCannotBeUsedIsRefused()
{
    QFETCH(QByteArray, configuration);
    QFETCH(QString, reason);

    Sandbox sandbox;
    sandbox.write(QStringLiteral("patch.conf"), configuration);
    RecordingWindow window;
    run(window);
    const QStringList lines = window.statusLines();
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{QStringLiteral("Configuration file error - update failed!"),
                          QStringLiteral("System error char* exception - update failed!")}));
    QVERIFY2(lines.at(lines.size() - 3).startsWith(QStringLiteral("Error: patch.conf cannot be used: ") + reason),
             qPrintable(lines.at(lines.size() - 3)));
}

// No fallback chain for a group, and no Ice text: the locator is the fallback,
// and the player learns that it is the registry that is down.
void ReplicaGroupTest::registryThatRefusesEndsTheRunWithItsOwnLine()
{
    Sandbox sandbox;
    sandbox.write(QStringLiteral("patch.conf"),
                  locatorLine(QStringLiteral("TavrenGrid/Locator:") + deadEndpoint())
                      + "IcePatch2.ReplicaGroup=TavrenPatch\nIcePatch2.PrepatchReplicaGroup=TavrenPrepatch\n");
    RecordingWindow window;
    run(window);
    const QStringList lines = window.statusLines();
    QVERIFY2(!anyFallbackLine(lines), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.last(), networkError);
    QVERIFY2(lines.at(lines.size() - 2).startsWith(registryNotResponding + QStringLiteral("connection refused")),
             qPrintable(lines.at(lines.size() - 2)));
    QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
}

// A registry that has hung holds its connection open and answers nothing; the
// run gives up on it after the configured connect bound.
void ReplicaGroupTest::silentRegistryIsGivenUpOnInBoundedTime()
{
    SilentLocator registry;
    Sandbox sandbox;
    sandbox.write(QStringLiteral("patch.conf"),
                  locatorLine(registry.proxy())
                      + "IcePatch2.ReplicaGroup=TavrenPatch\nIce.Default.Timeout=500\n"
                        "IcePatch2.PrepatchEndpoints="
                      + deadEndpoint().toUtf8() + "\n");
    RecordingWindow window;
    std::future<void> ended = std::async(std::launch::async, [&window] { run(window); });
    if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        qFatal("the run still waits for a registry that does not answer");
    ended.get();

    const QStringList lines = window.statusLines();
    QVERIFY(registry.requestsHeld() >= 1);
    QCOMPARE(lines.last(), networkError);
    QVERIFY2(lines.at(lines.size() - 2).startsWith(registryNotResponding), qPrintable(lines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(ReplicaGroupTest)
#include "ReplicaGroup_test.moc"
