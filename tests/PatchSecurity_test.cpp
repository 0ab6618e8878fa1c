// SPDX-License-Identifier: GPL-2.0-only
// TLS, timeouts and the servers a configuration names, tried as an attacker on
// the same network would: real icepatch2server processes on loopback, over
// IceSSL with certificates the test makes.

#include "launcher/patch/PatchConfiguration.h"
#include "launcher/patch/PatchRun.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/ServerFallback.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/TestCertificates.h"

#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <IceUtil/Config.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// The last status line of a run that updated. Tests compare it character for character, so it has
// to keep the launcher's exact spelling.
const QString updated = QStringLiteral("Update finished sucessfully.");

// Publishes only after the last file is written. The tests call this before they create a
// PatchServer over the tree.
void writeRelease(const ServerTree& tree)
{
    tree.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 News}");
    tree.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence}");
    // Lies several directories deep, so the tree comparison in runOverTls covers nested paths as
    // well.
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"), "client VERSION=2000");
    tree.publish();
}

// A file that cannot be opened ends the whole test process through qFatal, so callers need not
// tell a failed open from an empty file.
QByteArray readAll(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file));
    return in.readAll();
}

// The identity picks the certificate the server presents. A client trusting certificates.ca()
// accepts "server", while "wrongname" fails the host name check.
ServerOptions tls(const QString& identity)
{
    ServerOptions options;
    options.protocol = QStringLiteral("ssl");
    options.arguments = TestCertificates::get().serverOptions(identity);
    return options;
}

// Every endpoint a plain build has built in, as one server's listening endpoints.
QString builtInEndpoints()
{
    // The property set is empty, so both endpoint lists hold nothing but built-in values.
    const PatchSettings builtIn = PatchSettings::read(Ice::createProperties());
    QStringList endpoints;
    for (const auto* phase : {&builtIn.endpoints, &builtIn.prepatchEndpoints})
        for (const std::string& endpoint : *phase)
            endpoints << QString::fromStdString(endpoint);
    // Ice separates endpoints with colons: "tcp -h a -p 1" and "tcp -h b -p 2" become "tcp -h a -p
    // 1:tcp -h b -p 2", which lets one server listen on both.
    return endpoints.join(QLatin1Char(':'));
}

// Calls patchThread directly on the test's own thread. The licence answer must therefore be in
// place beforehand, because the test gets no turn until the run returns.
void run(RecordingWindow& window, const std::vector<std::string>& args = {"Launcher"})
{
    window.licenseAccepted = true;
    patchThread(window, args, ICE_INT_VERSION);
}

// Compares by position: prefix i must start line i. Surplus lines are ignored, and an empty prefix
// list accepts anything. Too few lines fail: with two prefixes and one line, i = 1 reaches
// lines.size() and the result is false before lines[1] is touched.
bool startsWithEach(const QStringList& lines, const QStringList& prefixes)
{
    for (qsizetype i = 0; i < prefixes.size(); ++i)
        if (i >= lines.size() || !lines[i].startsWith(prefixes[i]))
            return false;
    return true;
}

} // namespace

// Qt Test calls initTestCase first and feeds each slot the rows of the function with the same name
// plus "_data". Tests either make a full run and judge it by what RecordingWindow noted, or stop
// after configurePatchRun and inspect the PatchRunState. In the second kind the test itself has to
// destroy the communicator.
class PatchSecurityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void runOverTls_data();
    void runOverTls();
    void blockedTlsServerIsNotReplacedByPlainBuiltInOnes();
    void tlsConfigurationWithoutPatchServerIsRefused();
    void builtInCaCertificateSecuresTheBuiltInServers();
    void silentServerIsPassedOver();
    void builtInValuesApplyUnlessConfigured_data();
    void builtInValuesApplyUnlessConfigured();
};

// The result is dropped on purpose: the shared certificates exist before the first test needs
// them, and a failure to make them shows up here.
void PatchSecurityTest::initTestCase()
{
    TestCertificates::get();
}

// A row with updates set may leave lines empty, and then only the end of the run is checked. A row
// without it has to list every status line, because runOverTls also compares the counts.
void PatchSecurityTest::runOverTls_data()
{
    QTest::addColumn<QStringList>("servers"); // the identities of the patch servers, in order
    QTest::addColumn<QString>("prepatchServer"); // the identity of the prepatch server, if any
    QTest::addColumn<QString>("trusted"); // "ca", "otherca" or "missing"
    QTest::addColumn<QByteArray>("extra"); // further configuration lines
    QTest::addColumn<bool>("updates");
    QTest::addColumn<QStringList>("lines"); // the first status lines start so (all of them when nothing is updated)

    // Shared by the rows in which a patch server is refused. The prepatch row spells out its own
    // text, since that message names the prepatch server.
    const QString refused = QStringLiteral("Error: the patch server's certificate was refused: ");
    const QString networkError = QStringLiteral("Network error - update failed!");
    // These two lines follow the specific error whenever patch.conf cannot be used, so such rows
    // expect three lines in total.
    const QStringList configurationError{QStringLiteral("Configuration file error - update failed!"),
                                         QStringLiteral("System error char* exception - update failed!")};
    QTest::newRow("trusted authority") << QStringList{"server"} << QString() << "ca" << QByteArray() << true
                                       << QStringList();
    // The server is the same as in the row before and only the trusted authority differs, so the
    // refusal can come from nothing else.
    QTest::newRow("another authority") << QStringList{"server"} << QString() << "otherca" << QByteArray() << false
                                       << QStringList{refused + "IceSSL: certificate verification failed",
                                                      networkError};
    // Host names are checked unless the configuration says otherwise.
    QTest::newRow("wrong host name") << QStringList{"wrongname"} << QString() << "ca" << QByteArray() << false
                                     << QStringList{refused + "IceSSL: certificate verification failed", networkError};
    // Repeats the certificate of the row before with one setting changed, which shows that the
    // name alone caused that refusal.
    QTest::newRow("wrong host name, check switched off")
        << QStringList{"wrongname"} << QString() << "ca" << QByteArray("IceSSL.CheckCertName=0\n") << true
        << QStringList();
    // A refused certificate must not end the run while another server is configured: the first
    // server is passed over and the second delivers the release.
    QTest::newRow("refused, then a good server")
        << QStringList{"wrongname", "server"} << QString() << "ca" << QByteArray() << true
        << QStringList{refused
                       + "IceSSL: certificate verification failed: IP address mismatch - trying secondary server."};
    // Losing the prepatch server costs only the delta phase; the patch server still brings the
    // whole release.
    QTest::newRow("refused prepatch server, then the full patch")
        << QStringList{"server"} << "wrongname"
        << "ca" << QByteArray() << true
        << QStringList{"Error: the prepatch server's certificate was refused: IceSSL: certificate verification "
                       "failed: IP address mismatch - trying full patch"};
    // The CA path gets ".missing" appended, so IceSSL fails while it is being set up and the run
    // ends at the configuration.
    QTest::newRow("missing CA file") << QStringList{"server"} << QString() << "missing" << QByteArray() << false
                                     << QStringList{"Error: patch.conf cannot be used: IceSSL: CA certificate path not "
                                                    "found"}
            + configurationError;
    // The certificates are fine here. The plugin's entry point does not exist, so the run has to
    // stop instead of going on without TLS.
    QTest::newRow("security plugin that cannot load")
        << QStringList{"server"} << QString() << "ca" << QByteArray("Ice.Plugin.IceSSL=IceSSL:noSuchEntry\n") << false
        << QStringList{"Error: patch.conf cannot be used: unable to load entry point `IceSSL:noSuchEntry'"}
            + configurationError;
}

// The servers start before patch.conf is written, because the file needs their endpoints. The run
// then sees only that file and the sandbox.
void PatchSecurityTest::runOverTls()
{
    QFETCH(QStringList, servers);
    QFETCH(QString, prepatchServer);
    QFETCH(QString, trusted);
    QFETCH(QByteArray, extra);
    QFETCH(bool, updates);
    QFETCH(QStringList, lines);
    const TestCertificates& certificates = TestCertificates::get();
    ServerTree tree;
    writeRelease(tree);
    // Declared after the tree, so the servers are destroyed before the files they serve.
    std::vector<std::unique_ptr<PatchServer>> running;
    // Any value other than "ca" and "otherca" selects the path that does not exist.
    QByteArray configuration = certificates.clientConfiguration(trusted == QLatin1String("ca") ? certificates.ca()
                                                                    : trusted == QLatin1String("otherca")
                                                                    ? certificates.otherCa()
                                                                    : certificates.ca() + QStringLiteral(".missing"));
    for (qsizetype i = 0; i < servers.size(); ++i) {
        running.push_back(std::make_unique<PatchServer>(tree, tls(servers[i])));
        // The first server's key has no number and later ones count from two: i = 0 gives
        // IcePatch2.Endpoints, i = 1 gives IcePatch2.Endpoints2.
        configuration += "IcePatch2.Endpoints" + (i == 0 ? QByteArray() : QByteArray::number(i + 1)) + '='
            + running.back()->endpoint().toUtf8() + '\n';
    }
    Sandbox sandbox;
    if (!prepatchServer.isEmpty()) {
        running.push_back(std::make_unique<PatchServer>(tree, tls(prepatchServer)));
        configuration += "IcePatch2.PrepatchEndpoints=" + running.back()->endpoint().toUtf8() + '\n';
        // An installed asset version, so that the prepatch phase is tried.
        sandbox.write(QStringLiteral("q/PublicRelease/assets.ver"), "1041\n");
    }
    // The row's own lines go last, so they win over an earlier line with the same key.
    sandbox.write(QStringLiteral("patch.conf"), configuration + extra);

    RecordingWindow window;
    run(window);
    const QStringList status = window.statusLines();
    QVERIFY2(startsWithEach(status, lines), qPrintable(status.join('\n')));
    if (updates) {
        QCOMPARE(status.last(), updated);
        QCOMPARE(treeDifference(tree.path(), sandbox.root()), QString());
    } else {
        // Together with the prefix check, the equal count rules out any status line the row does
        // not name.
        QCOMPARE(status.size(), lines.size());
        QVERIFY(!QFile::exists(sandbox.path(QStringLiteral("tavrennews.rtf"))));
    }
    // Holds for both outcomes: the start button is enabled exactly once, even after a failed run.
    QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
}

// The configuration names one TLS server, which an attacker blocks while a
// plain server of theirs answers on every built-in endpoint: the run fails,
// and the plain server never sees a connection.
void PatchSecurityTest::blockedTlsServerIsNotReplacedByPlainBuiltInOnes()
{
    // A plain server can stand in for the built-in ones only while those speak plain tcp.
    if (BuiltInServers::ofThisBuild().secure())
        QSKIP("this build's built-in servers use TLS themselves");
    ServerTree tree;
    writeRelease(tree);
    ServerOptions plain;
    plain.endpoints = builtInEndpoints();
    // The traces are the evidence for the last two checks, which search the server's kept error
    // output for their wording.
    plain.arguments = QStringList{QStringLiteral("--Ice.Trace.Network=2"), QStringLiteral("--Ice.Trace.Protocol=1")};
    plain.keepErrorOutput = true;
    PatchServer attacker(tree, plain);
    // Takes only the port from the dead endpoint, its last field: a text ending in "-p 4061"
    // yields "4061". The TLS endpoint built from it has nobody listening.
    const QString blocked = QStringLiteral("ssl -h 127.0.0.1 -p %1").arg(deadEndpoint().section(' ', -1));

    Sandbox sandbox;
    // Only the first patch server is named. The other patch servers and the prepatch servers stay
    // unset, which is where built-in values could slip in.
    sandbox.write(QStringLiteral("patch.conf"),
                  TestCertificates::get().clientConfiguration(TestCertificates::get().ca())
                      + "IcePatch2.Endpoints=" + blocked.toUtf8() + '\n');
    // An installed asset version, so that a prepatch phase would be tried.
    sandbox.write(QStringLiteral("q/PublicRelease/assets.ver"), "1041\n");
    RecordingWindow window;
    run(window);
    const QStringList lines = window.statusLines();
    // One line for the refused connection and one for the failure. An attempt at a further server
    // would add lines.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(QLatin1String("ConnectionRefusedException")), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("Network error - update failed!"));
    // The server is stopped first, so its trace is read once it can grow no more.
    attacker.stop();
    const QByteArray trace = attacker.errorOutput();
    // Proves that tracing worked. Without this, an empty trace would satisfy the next check for
    // the wrong reason.
    QVERIFY2(trace.contains("accepting tcp connections"), trace.constData());
    QVERIFY2(!trace.contains("accepted tcp connection") && !trace.contains("received"), trace.constData());
}

// A prepatch server alone does not count as naming a patch server. Its endpoint can be dead,
// because the run ends at the configuration.
void PatchSecurityTest::tlsConfigurationWithoutPatchServerIsRefused()
{
    if (BuiltInServers::ofThisBuild().secure())
        QSKIP("this build's built-in servers use TLS themselves");
    Sandbox sandbox;
    sandbox.write(QStringLiteral("patch.conf"),
                  TestCertificates::get().clientConfiguration(TestCertificates::get().ca())
                      + "IcePatch2.PrepatchEndpoints=" + deadEndpoint().toUtf8() + '\n');
    RecordingWindow window;
    run(window);
    QCOMPARE(window.statusLines(),
             (QStringList{QStringLiteral("Error: patch.conf cannot be used: it uses TLS but names no patch server "
                                         "(IcePatch2.Endpoints), and the built-in ones are plain tcp"),
                          QStringLiteral("Configuration file error - update failed!"),
                          QStringLiteral("System error char* exception - update failed!")}));
}

// A build with the deployment's CA certificate: without any configuration the
// built-in servers are reached over TLS, trusting that authority, with host
// names checked; the file IceSSL read the certificate from is gone once Ice
// has started.
void PatchSecurityTest::builtInCaCertificateSecuresTheBuiltInServers()
{
    const TestCertificates& certificates = TestCertificates::get();
    // The authority is handed over as the certificate's text, not as a path. The first and third
    // hosts come back in the endpoints checked below.
    const BuiltInServers builtIn{"localhost", "127.0.0.2", "127.0.0.3", readAll(certificates.ca()).toStdString()};
    Sandbox sandbox;
    RecordingWindow window;
    PatchRunState state;
    // The sandbox has no patch.conf, so the settings come from the builtIn argument.
    QCOMPARE(configurePatchRun(window, state, {"Launcher"}, ICE_INT_VERSION, builtIn), ConfigurationOutcome::Ready);
    QCOMPARE(state.settings.endpoints[0], std::string("ssl -h localhost -p 3724"));
    QCOMPARE(state.settings.prepatchEndpoints[3], std::string("ssl -h 127.0.0.3 -p 6112"));
    const QString caFile = QString::fromStdString(state.properties->getProperty("IceSSL.CAs"));
    // QFile::exists is false for an empty name too, so the check after this one means something
    // only if the property is set.
    QVERIFY(!caFile.isEmpty());
    QVERIFY(!QFile::exists(caFile));

    ServerTree tree;
    writeRelease(tree);
    PatchServer good(tree, tls(QStringLiteral("server")));
    PatchServer wrongName(tree, tls(QStringLiteral("wrongname")));
    // Changing the property on the live state is enough, as constructPatcher uses the current
    // value. Both servers are tried with the same trust settings and differ only in their
    // certificate's name.
    state.properties->setProperty("IcePatch2.Endpoints", good.endpointStd());
    constructPatcher(state);
    QVERIFY(state.patcher);
    // Lets go of the first patcher before the second attempt, which must not leave one behind.
    state.patcher = nullptr;
    state.properties->setProperty("IcePatch2.Endpoints", wrongName.endpointStd());
    QVERIFY_THROWS_EXCEPTION(Ice::SecurityException, constructPatcher(state));
    state.communicator->destroy();
}

// A server that accepts connections and never says a word is given up on in
// the time the configuration allows, and the next one serves the run.
void PatchSecurityTest::silentServerIsPassedOver()
{
    QTcpServer silent; // the kernel accepts for it; nothing ever reads or answers
    // No port is given, so the system picks a free one; serverPort() supplies it for the
    // configuration.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    ServerTree tree;
    writeRelease(tree);
    PatchServer server(tree);
    Sandbox sandbox;
    // The timeout is in milliseconds, so the silent server may hold the run for about 300 ms per
    // wait.
    sandbox.write(QStringLiteral("patch.conf"),
                  "Ice.Default.Timeout=300\nIcePatch2.Endpoints=tcp -h 127.0.0.1 -p "
                      + QByteArray::number(silent.serverPort()) + "\nIcePatch2.Endpoints2=" + server.endpoint().toUtf8()
                      + "\nIcePatch2.PrepatchEndpoints=" + deadEndpoint().toUtf8() + '\n');

    QElapsedTimer elapsed;
    // Started after the servers are up, so only the run itself is timed.
    elapsed.start();
    RecordingWindow window;
    run(window);
    // The limit of 30000 ms is a hundred times the configured timeout, which leaves room for slow
    // machines, yet only half of a minute-long wait.
    QVERIFY2(elapsed.elapsed() < 30000, "Ice's own minute-long limits were in force");
    QVERIFY(window.statusLines().contains(QStringLiteral("Patch server not responding - trying secondary server.")));
    QCOMPARE(window.statusLines().last(), updated);
}

void PatchSecurityTest::builtInValuesApplyUnlessConfigured_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected"); // connect, invocation, host name check

    // With neither source set, all three built-in values show.
    QTest::newRow("nothing configured") << QByteArray() << QStringList() << QStringList{"10000", "60000", "1"};
    // The file replaces the first and third value, and the second keeps its built-in 60000: each
    // setting falls back on its own.
    QTest::newRow("the file sets some") << QByteArray("Ice.Default.Timeout=2500\nIceSSL.CheckCertName=0\n")
                                        << QStringList() << QStringList{"2500", "60000", "0"};
    QTest::newRow("the command line sets one")
        << QByteArray() << QStringList{"--Ice.Default.InvocationTimeout=7000"} << QStringList{"10000", "7000", "1"};
}

void PatchSecurityTest::builtInValuesApplyUnlessConfigured()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    Sandbox sandbox;
    // With no content the file is not written at all, so that row tests a missing patch.conf and
    // not an empty one.
    if (!file.isEmpty())
        sandbox.write(QStringLiteral("patch.conf"), file);
    std::vector<std::string> args{"Launcher"};
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    RecordingWindow window;
    PatchRunState state;
    QCOMPARE(configurePatchRun(window, state, args, ICE_INT_VERSION), ConfigurationOutcome::Ready);
    QStringList values;
    // The keys stand in the order of the expected column; a change to one needs the same change in
    // the other.
    for (const char* key : {"Ice.Default.Timeout", "Ice.Default.InvocationTimeout", "IceSSL.CheckCertName"})
        values << QString::fromStdString(state.properties->getProperty(key));
    // Destroyed before the comparison, because a failing QCOMPARE returns at once and would skip
    // it.
    state.communicator->destroy();
    QCOMPARE(values, expected);
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(PatchSecurityTest)
#include "PatchSecurity_test.moc"
