// SPDX-License-Identifier: GPL-2.0-only
// Update runs against real icepatch2server processes on loopback, recorded
// through a fake window.

#include "launcher/fileops/LauncherFiles.h"
#include "launcher/installation/InstallRoot.h"
#include "launcher/patch/PatchRun.h"
#include "launcher/patch/PatchSettings.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <Ice/Initialize.h>
#include <IceUtil/Config.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Plays whole update runs in a temporary installation and judges them by the calls the window
// recorded, the files on disk and the stored settings. Most tests build an Installation, let
// serve() start a server and write patch.conf, then call patchThread through run() or
// runAccepted() and read the results once it returns. Tests of refused or absent configuration use
// a bare Sandbox, and two table tests call configurationFileFor and PatchSettings::read without
// any run. The order matters: files are published before serve(), and additions to patch.conf come
// after it, because serve() writes that file anew.
const QByteArray clientExecutable = QByteArray(4000, 'x') + "VERSION=1042";

// A small installation as the patch servers publish it.
void writeRelease(const ServerTree& tree)
{
    tree.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 Tavren news: the bridge of Harrow is open.}");
    tree.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence agreement, version 1.}");
    // The digits at the end of these bytes are the version a fresh run must show, 1042. The 4000
    // bytes before them mean it cannot be found by looking at the start of the file alone.
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"), clientExecutable);
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/client.cfg"), "detail=high\n");
    // The line break is part of the file but not of the version: the window is expected to receive
    // "1041".
    tree.write(QStringLiteral("q/PublicRelease/assets.ver"), "1041\n");
    QByteArray archive;
    // Gives the same sequence each time, beginning 0, 7919, 15838, so the file is sizeable and
    // varied yet identical from one test to the next. The largest product, 49999 * 7919, still
    // fits an int.
    for (int i = 0; i < 50000; ++i)
        archive += QByteArray::number(i * 7919 % 104729) + ',';
    tree.write(QStringLiteral("q/PublicRelease/assets.q"), archive);
    tree.publish();
}

// A configuration naming every endpoint, so that no run ever tries a built-in
// one. Patch endpoints not given are dead; the prepatch servers are all dead.
void writeConfiguration(const Sandbox& sandbox, const QString& file, QStringList endpoints)
{
    // One given endpoint is followed by three dead ones. The loop below reads four entries, so a
    // fifth would not reach the file.
    while (endpoints.size() < 4)
        endpoints << deadEndpoint();
    QByteArray text;
    for (int i = 0; i < 4; ++i) {
        // The first key carries no number: the suffixes are empty, 2, 3 and 4, giving
        // IcePatch2.Endpoints, IcePatch2.Endpoints2 and so on.
        const QByteArray suffix = i == 0 ? QByteArray() : QByteArray::number(i + 1);
        text += "IcePatch2.Endpoints" + suffix + '=' + endpoints[i].toUtf8() + '\n';
        text += "IcePatch2.PrepatchEndpoints" + suffix + '=' + deadEndpoint().toUtf8() + '\n';
    }
    sandbox.write(file, text);
}

// A setting that was never stored reads as an empty string, so a comparison with "No" also proves
// that something was written.
QString storedLicence()
{
    return userSettings().value(QStringLiteral("LicenseAccepted")).toString();
}

// Calls patchThread on the test's own thread, so the recording can be read as soon as this
// returns. The default expectedVersion is that of the Ice headers the test was built with; passing
// another number provokes a version mismatch.
void run(RecordingWindow& window, const std::vector<std::string>& args = {"Launcher"},
         int expectedVersion = ICE_INT_VERSION)
{
    patchThread(window, args, expectedVersion);
}

// Whether the run handed the window back: the buttons were enabled exactly
// once, by the run's last bridge call.
bool endsWithButtonsEnabled(const RecordingWindow& window)
{
    // The count is tested first, so back() is not reached when nothing was recorded.
    return window.count(QStringLiteral("EnableStartButton")) == 1
        && window.calls().back().operation == QLatin1String("EnableStartButton");
}

// The last `count` status lines.
QStringList tail(const RecordingWindow& window, int count)
{
    const QStringList lines = window.statusLines();
    // With five lines and a count of 2 this starts at index 3. With fewer lines than asked for,
    // the start is held at 0 and the whole list comes back.
    return lines.mid(qMax(0, int(lines.size()) - count));
}

// An installation root, the release its server publishes, and that server.
struct Installation {
    Sandbox sandbox;
    ServerTree tree;
    // Declared last and therefore destroyed first, while the tree it serves and the sandbox still
    // exist. It stays null until serve() is called.
    std::unique_ptr<PatchServer> server;

    // Publishes the release but starts no server, so a test can still add files to the tree and
    // publish again before it calls serve().
    Installation() { writeRelease(tree); }

    // (Re)starts the server on the published tree; the configuration names it
    // after the given dead endpoints.
    void serve(QStringList endpoints = {})
    {
        // Destroys the old server before the new one is built. Assignment alone would construct
        // the new one while the old one was still there.
        server.reset();
        server = std::make_unique<PatchServer>(tree);
        // The live endpoint goes behind the dead ones: with two dead ones given it becomes
        // IcePatch2.Endpoints3, and the fourth is filled up as dead. The whole file is replaced,
        // so lines a test had added to patch.conf are lost.
        writeConfiguration(sandbox, QStringLiteral("patch.conf"), endpoints << server->endpoint());
    }

    // Publishes a new version of one file.
    void change(const QString& file, const QByteArray& content)
    {
        // The order is write, publish, serve. The restart passes no dead endpoints, so the live
        // server is the first one in patch.conf again, whatever an earlier serve() was given.
        tree.write(file, content);
        tree.publish();
        serve();
    }

    // A run by a player who has accepted the licence.
    void runAccepted(RecordingWindow& window)
    {
        // Set before each run because a run can take it back: a changed licence leaves it false.
        window.licenseAccepted = true;
        run(window);
    }
    void bringUpToDate()
    {
        // A window of its own keeps the calls of this preparing run out of the recording that the
        // test examines afterwards.
        RecordingWindow window;
        runAccepted(window);
    }
};

} // namespace

// The slots share no state: those that touch files build their own sandbox, so they can be run
// singly or in another order. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class PatchRunTest : public QObject {
    Q_OBJECT

private slots:
    void freshInstallationIsBroughtUpToDateThenStaysSo();
    void onlyTheNewsChangedStillVerifies();
    void changedLicenceIsShownAgainAfterAcceptance();
    void fallsBackToTheThirdServerAndVerifiesThere();
    void noServerAnswers();
    void unusableConfigurationIsRefused_data();
    void unusableConfigurationIsRefused();
    void unknownKeysAreShownAndTheRunGoesOn();
    void missingChannelFileFallsBackToBuiltInDefaults();
    void channelChoosesTheConfigurationFile_data();
    void channelChoosesTheConfigurationFile();
    void namedEndpointsReplaceTheBuiltInOnesOfTheirPhase_data();
    void namedEndpointsReplaceTheBuiltInOnesOfTheirPhase();
    void forcedRunIsThoroughWhateverTheFileSays();
    void commandLineOptionsReachEveryRun();
    void libraryRepair_data();
    void libraryRepair();
    void versionMismatchWithoutChannelFileIsAConfigurationFailure();
    void selfUpdate_data();
    void selfUpdate();
};

void PatchRunTest::freshInstallationIsBroughtUpToDateThenStaysSo()
{
    Installation installation;
    installation.serve();

    RecordingWindow window;
    installation.runAccepted(window);
    // An empty string means that the published tree and the installation root agree; otherwise the
    // text names what differs in the test's output.
    QCOMPARE(treeDifference(installation.tree.path(), installation.sandbox.root()), QString());
    // The count must stay at one although a verification pass follows the patching in this run.
    QCOMPARE(window.statusLines().count(QStringLiteral("Patching finished")), 1);
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(window.last(QStringLiteral("SetProgressBar")), QStringLiteral("100"));
    QCOMPARE(window.values(QStringLiteral("ReloadNews")), QStringList{QStringLiteral("tavrennews.rtf")});
    QCOMPARE(window.last(QStringLiteral("SetAssetsVersionText")), QStringLiteral("1041"));
    QCOMPARE(window.last(QStringLiteral("SetGameclientVersionText")), QStringLiteral("1042"));
    QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
    // This text marks the verification pass. The first run brought files, so it must appear; the
    // second run below brings none, so it must be missing there.
    QVERIFY(
        window.values(QStringLiteral("SetWorkingOnText")).contains(QStringLiteral("Patch server filelist - verify")));
    QVERIFY(!window.statusLines().contains(QStringLiteral("Warning - Icepatcher cleanup failed.")));

    // Same installation and same server, with nothing published in between. The run must therefore
    // take the short path: no verification, another closing line, and a progress bar left at 0
    // rather than 100.
    RecordingWindow second;
    installation.runAccepted(second);
    QCOMPARE(tail(second, 2),
             (QStringList{QStringLiteral("Patching finished"), QStringLiteral("No new updates on server.")}));
    QCOMPARE(second.last(QStringLiteral("SetProgressBar")), QStringLiteral("0"));
    QVERIFY(
        !second.values(QStringLiteral("SetWorkingOnText")).contains(QStringLiteral("Patch server filelist - verify")));
    QCOMPARE(second.count(QStringLiteral("EnableStartButton")), 1);
    QVERIFY(!second.statusLines().contains(QStringLiteral("Warning - Icepatcher cleanup failed.")));
}

void PatchRunTest::onlyTheNewsChangedStillVerifies()
{
    Installation installation;
    installation.serve();
    installation.bringUpToDate();
    // One changed file is the smallest update possible. It shows that the news, though handled
    // ahead of the other files, still counts as an update and leads to the verification pass.
    installation.change(QStringLiteral("tavrennews.rtf"), "{\\rtf1 Tavren news: the winter festival begins.}");

    RecordingWindow window;
    installation.runAccepted(window);
    QCOMPARE(installation.sandbox.read(QStringLiteral("tavrennews.rtf")),
             QByteArray("{\\rtf1 Tavren news: the winter festival begins.}"));
    QVERIFY(
        window.values(QStringLiteral("SetWorkingOnText")).contains(QStringLiteral("Patch server filelist - verify")));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(window.last(QStringLiteral("SetProgressBar")), QStringLiteral("100"));
    // License.rtf is unchanged since the first run, so the agreement must not be put before the
    // player again.
    QCOMPARE(window.count(QStringLiteral("DisplayEULA")), 0);
}

void PatchRunTest::changedLicenceIsShownAgainAfterAcceptance()
{
    Installation installation;
    installation.serve();
    installation.bringUpToDate();
    installation.change(QStringLiteral("License.rtf"), "{\\rtf1 Licence agreement, version 2.}");
    // Stored after the preparing run and just before the one under test, so the "No" found later
    // can only have been written by the latter.
    installation.sandbox.seedSettings({{QStringLiteral("LicenseAccepted"), QStringLiteral("Yes")}});

    RecordingWindow window;
    installation.runAccepted(window);
    QCOMPARE(window.count(QStringLiteral("DisplayEULA")), 1);
    // runAccepted() had set this to true, so false means the run itself withdrew the acceptance,
    // in the window as well as in the stored settings.
    QVERIFY(!window.licenseAccepted);
    QCOMPARE(storedLicence(), QStringLiteral("No"));
    // The agreement follows the news and comes before the rest of the installation.
    const auto calls = window.calls();
    const auto eula =
        std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.operation == "DisplayEULA"; });
    const auto news =
        std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.operation == "ReloadNews"; });
    // The count above guarantees that the agreement is found. If the news were never reloaded, its
    // iterator would be the end of the list and this comparison would fail too.
    QVERIFY(news < eula);
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
}

void PatchRunTest::fallsBackToTheThirdServerAndVerifiesThere()
{
    Installation installation;
    // The live server becomes the third of four, so the run has to step on twice before it gets an
    // answer.
    installation.serve({deadEndpoint(), deadEndpoint()});

    RecordingWindow window;
    installation.runAccepted(window);
    const QStringList lines = window.statusLines();
    QCOMPARE(lines.count(QStringLiteral("Patch server not responding - trying secondary server.")), 1);
    QCOMPARE(lines.count(QStringLiteral("Patch server not responding - trying tertiary server.")), 1);
    // The third server answered, so the step to the fourth must not be announced.
    QVERIFY(!lines.contains(QStringLiteral("Secondary patch server not responding - trying last server.")));
    // The verification pass talks to the third server only: any other would
    // have failed the run.
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(treeDifference(installation.tree.path(), installation.sandbox.root()), QString());
}

void PatchRunTest::noServerAnswers()
{
    Sandbox sandbox;
    // The empty list is filled up with dead endpoints, so all four patch servers and all four
    // prepatch servers refuse the connection.
    writeConfiguration(sandbox, QStringLiteral("patch.conf"), {});

    RecordingWindow window;
    run(window);
    const QStringList lines = window.statusLines();
    QCOMPARE(lines.mid(0, 3),
             (QStringList{QStringLiteral("Patch server not responding - trying secondary server."),
                          QStringLiteral("Patch server not responding - trying tertiary server."),
                          QStringLiteral("Secondary patch server not responding - trying last server.")}));
    // Three steps between four servers, then the text of the last exception, then the verdict. The
    // count of five rules out further lines.
    QCOMPARE(lines.size(), 5);
    // Looks for the exception's name alone, because the text around it is not fixed by this test.
    QVERIFY2(lines[3].contains(QStringLiteral("ConnectionRefusedException")), qPrintable(lines[3]));
    QCOMPARE(lines[4], QStringLiteral("Network error - update failed!"));
    QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
}

void PatchRunTest::unusableConfigurationIsRefused_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // "<directory>", "<dangling link>" or the file's bytes
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    const QByteArray endpoint = "IcePatch2.Endpoints=tcp -h 127.0.0.1 -p 1\n";
    QTest::newRow("a directory") << "Public Release"
                                 << "patch.conf" << QByteArray("<directory>") << QStringList()
                                 << "Error: patch.conf cannot be used: it is not a regular file";
    // The link's target is never created. A link that leads nowhere counts as a file that cannot
    // be used, unlike a missing file, which gives a warning and the built-in defaults.
    QTest::newRow("a dangling link") << "Internal Testing"
                                     << "patch_testing.conf" << QByteArray("<dangling link>") << QStringList()
                                     << "Error: patch_testing.conf cannot be used: No such file or directory";
    // The file is 43 bytes over 1 MiB: 42 for the endpoint line, one for the '#'. The bulk is a
    // comment and the endpoint is well formed, so size is the one ground for refusing it.
    QTest::newRow("larger than 1 MiB") << "Internal Stable"
                                       << "patch_stable.conf" << endpoint + '#' + QByteArray(1024 * 1024, 'x')
                                       << QStringList()
                                       << "Error: patch_stable.conf cannot be used: it is larger than 1 MiB";
    QTest::newRow("a line without '='")
        << "Public Release"
        << "patch.conf" << QByteArray("IcePatch2.Endpoints tcp -h 127.0.0.1 -p 1\n") << QStringList()
        << "Error: patch.conf cannot be used: cannot parse the line \"IcePatch2.Endpoints tcp -h 127.0.0.1 -p 1\"";
    // The first endpoint is well formed, yet the third one ends the run: the endpoints are checked
    // before any server is tried, not when their turn comes.
    QTest::newRow("a malformed endpoint")
        << "Public Release"
        << "patch.conf" << endpoint + "IcePatch2.Endpoints3=tcp -h 127.0.0.1 -p notaport\n"
        << QStringList()
        << "Error: patch.conf cannot be used: IcePatch2.Endpoints3 \"tcp -h 127.0.0.1 -p notaport\" is not a valid "
           "endpoint: invalid port value `notaport'";
    // The command line counts as configuration, with or without a channel file.
    QTest::newRow("a malformed endpoint on the command line")
        << "Public Release"
        << "patch.conf" << endpoint << QStringList{QStringLiteral("--IcePatch2.Endpoints=ssl -h 127.0.0.1 -p 1")}
        << "Error: the command line's Ice options cannot be used: IcePatch2.Endpoints \"ssl -h 127.0.0.1 -p 1\" is "
           "not a valid endpoint";
    // Empty content means that no patch.conf is written. The error must still be the first line,
    // ahead of any warning about the missing file.
    QTest::newRow("a missing Ice.Config on the command line")
        << "Public Release"
        << "patch.conf" << QByteArray() << QStringList{QStringLiteral("--Ice.Config=/nonexistent/tavren.cfg")}
        << "Error: the command line's Ice options cannot be used: /nonexistent/tavren.cfg: No such file or directory";
}

// A file that is there but cannot be used ends the run with one line naming it
// and why: no built-in server takes its place, and there is no communicator to
// clean up.
void PatchRunTest::unusableConfigurationIsRefused()
{
    QFETCH(QString, channel);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    Sandbox sandbox;
    // The two words in angle brackets are markers that choose what is put at the file's path.
    // Other content is written as it stands, and empty content leaves the path free.
    if (content == "<directory>")
        QVERIFY(QDir(sandbox.root()).mkdir(file));
    else if (content == "<dangling link>")
        QVERIFY(QFile::link(sandbox.path(QStringLiteral("gone.conf")), sandbox.path(file)));
    else if (!content.isEmpty())
        sandbox.write(file, content);

    RecordingWindow window;
    window.distributionRelease.store(channel);
    // The first argument takes the place of the program name, so the options start at the second.
    std::vector<std::string> args{"Launcher"};
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    run(window, args);
    const QStringList lines = window.statusLines();
    // Exactly three lines leave no room for an announcement that another server is being tried.
    QCOMPARE(lines.size(), 3);
    // The rows give the beginning of the line, since the library may add its own reason after it.
    QVERIFY2(lines[0].startsWith(line), qPrintable(lines[0]));
    QCOMPARE(lines.mid(1),
             (QStringList{QStringLiteral("Configuration file error - update failed!"),
                          QStringLiteral("System error char* exception - update failed!")}));
    QVERIFY(endsWithButtonsEnabled(window));
}

// Keys that neither Ice nor the launcher knows are most likely misspelt: the
// player sees which, and where they came from.
void PatchRunTest::unknownKeysAreShownAndTheRunGoesOn()
{
    Installation installation;
    installation.serve();
    Sandbox& sandbox = installation.sandbox;
    // Appends to the file that serve() wrote, so its working endpoints stay in force.
    // IcePatch2.Thorough is a known key and must cause no warning; the misspelt one beside it
    // must.
    sandbox.write(QStringLiteral("patch.conf"),
                  sandbox.read(QStringLiteral("patch.conf"))
                      + "IcePatch2.Thorough=0\nIcePatch2.Endpiont=tcp -h 127.0.0.1 -p 1\n");

    RecordingWindow window;
    window.licenseAccepted = true;
    run(window, {"Launcher", "--IcePatch2.PrepatchEndpionts=tcp -h 127.0.0.1 -p 1"});
    QStringList warnings;
    for (const QString& line : window.statusLines())
        if (line.startsWith(QLatin1String("Warning: unknown key")))
            warnings << line;
    // The order is part of the check: the command line is reported before the file.
    QCOMPARE(warnings,
             (QStringList{QStringLiteral("Warning: unknown key IcePatch2.PrepatchEndpionts in the command line's Ice "
                                         "options is ignored"),
                          QStringLiteral("Warning: unknown key IcePatch2.Endpiont in patch.conf is ignored")}));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
}

void PatchRunTest::missingChannelFileFallsBackToBuiltInDefaults()
{
    // The public file exists, but the testing channel's does not: the run
    // warns and uses the built-in endpoints, not the public file.
    Installation installation;
    // Writes patch.conf with a live server. If the run wrongly took that file for the testing
    // channel, it would reach this server and succeed, and the checks for a network error would
    // fail.
    installation.serve();

    RecordingWindow window;
    window.distributionRelease.store(QStringLiteral("Internal Testing"));
    run(window);
    const QStringList lines = window.statusLines();
    QCOMPARE(lines.first(), QStringLiteral("Warning: patch.conf not found - using built in defaults"));
    QVERIFY(lines.contains(QStringLiteral("Secondary patch server not responding - trying last server.")));
    QCOMPARE(lines.last(), QStringLiteral("Network error - update failed!"));
}

void PatchRunTest::channelChoosesTheConfigurationFile_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("file");
    QTest::newRow("stable") << "Internal Stable"
                            << "patch_stable.conf";
    QTest::newRow("testing") << "Internal Testing"
                             << "patch_testing.conf";
    QTest::newRow("public") << "Public Release"
                            << "patch.conf";
    // A name that is not one of the known channels leads to the public file, as do an empty name
    // and a known name in other letter case.
    QTest::newRow("construction value") << "Testing"
                                        << "patch.conf";
    QTest::newRow("empty") << ""
                           << "patch.conf";
    QTest::newRow("other case") << "internal stable"
                                << "patch.conf";
}

void PatchRunTest::channelChoosesTheConfigurationFile()
{
    QFETCH(QString, channel);
    QFETCH(QString, file);
    QCOMPARE(QString::fromStdString(configurationFileFor(channel.toStdString())), file);
}

void PatchRunTest::namedEndpointsReplaceTheBuiltInOnesOfTheirPhase_data()
{
    QTest::addColumn<QStringList>("configured"); // key=value
    QTest::addColumn<QString>("caCertificate");
    QTest::addColumn<QStringList>("endpoints");
    QTest::addColumn<QStringList>("prepatchEndpoints");

    // Built from the three hosts passed to PatchSettings::read below: the first host supplies two
    // endpoints on different ports, the other two supply one each.
    const QStringList builtIn{"tcp -h localhost -p 3724", "tcp -h localhost -p 9995", "tcp -h 127.0.0.2 -p 3724",
                              "tcp -h 127.0.0.3 -p 3724"};
    const QStringList builtInPrepatch{"tcp -h localhost -p 6112", "tcp -h localhost -p 9996",
                                      "tcp -h 127.0.0.2 -p 6112", "tcp -h 127.0.0.3 -p 6112"};
    QTest::newRow("nothing named") << QStringList() << QString() << builtIn << builtInPrepatch;
    // Naming a single endpoint drops all four built-in ones of its phase, and the third key moves
    // up to the first place. The prepatch phase names nothing and keeps its own four.
    QTest::newRow("only the third patch server")
        << QStringList{"IcePatch2.Endpoints3=tcp -h 127.0.0.77 -p 1"} << QString()
        << QStringList{"tcp -h 127.0.0.77 -p 1", "", "", ""} << builtInPrepatch;
    // Endpoints4 is set before Endpoints, yet comes out second: the order follows the keys, not
    // the sequence in which they were set.
    QTest::newRow("gaps are closed, in key order")
        << QStringList{"IcePatch2.Endpoints4=ssl -h b -p 4", "IcePatch2.Endpoints=ssl -h a -p 1",
                       "IcePatch2.PrepatchEndpoints2=ssl -h c -p 2"}
        << QString() << QStringList{"ssl -h a -p 1", "ssl -h b -p 4", "", ""}
        << QStringList{"ssl -h c -p 2", "", "", ""};
    // With a certificate the built-in prepatch endpoints switch from tcp to ssl on the same hosts
    // and ports. The named patch endpoint keeps the protocol it was given.
    QTest::newRow("a built-in CA certificate")
        << QStringList{"IcePatch2.Endpoints=tcp -h a -p 1"} << "-----BEGIN CERTIFICATE-----"
        << QStringList{"tcp -h a -p 1", "", "", ""}
        << QStringList{"ssl -h localhost -p 6112", "ssl -h localhost -p 9996", "ssl -h 127.0.0.2 -p 6112",
                       "ssl -h 127.0.0.3 -p 6112"};
}

void PatchRunTest::namedEndpointsReplaceTheBuiltInOnesOfTheirPhase()
{
    QFETCH(QStringList, configured);
    QFETCH(QString, caCertificate);
    QFETCH(QStringList, endpoints);
    QFETCH(QStringList, prepatchEndpoints);
    Ice::PropertiesPtr properties = Ice::createProperties();
    // The key ends at the first '='; the value is all that follows, so it may itself contain that
    // sign.
    for (const QString& setting : configured)
        properties->setProperty(setting.section('=', 0, 0).toStdString(), setting.section('=', 1).toStdString());
    const PatchSettings settings =
        PatchSettings::read(properties, {"localhost", "127.0.0.2", "127.0.0.3", caCertificate.toStdString()});
    auto texts = [](const std::array<std::string, 4>& values) {
        QStringList list;
        for (const std::string& value : values)
            list << QString::fromStdString(value);
        return list;
    };
    QCOMPARE(texts(settings.endpoints), endpoints);
    QCOMPARE(texts(settings.prepatchEndpoints), prepatchEndpoints);
    // None of the rows sets these three, so their defaults must hold whatever endpoints are named.
    QCOMPARE(settings.directory, std::string());
    QCOMPARE(settings.thorough, std::string("0"));
    QCOMPARE(settings.remove, std::string("0"));
}

void PatchRunTest::forcedRunIsThoroughWhateverTheFileSays()
{
    Installation installation;
    installation.serve();
    installation.bringUpToDate();
    Sandbox& sandbox = installation.sandbox;
    // Added after the preparing run, so the file says the opposite of what the window asks for
    // below, and the window must win.
    sandbox.write(QStringLiteral("patch.conf"), sandbox.read(QStringLiteral("patch.conf")) + "IcePatch2.Thorough=0\n");

    RecordingWindow window;
    window.force_thorough = true;
    installation.runAccepted(window);
    // Nothing changed, yet every local file was checksummed again.
    QVERIFY(window.statusLines().contains(QStringLiteral("Calculating checksum")));
    // The checksums are calculated anew but find no difference, so a thorough run over an
    // unchanged installation still ends as one without updates.
    QCOMPARE(window.statusLines().last(), QStringLiteral("No new updates on server."));
}

void PatchRunTest::commandLineOptionsReachEveryRun()
{
    Installation installation;
    // Started directly rather than through serve(), because serve() would write the patch.conf
    // that must be absent here.
    PatchServer server(installation.tree);
    // No configuration file at all: the endpoint comes from the command line.
    RecordingWindow window;
    window.licenseAccepted = true;
    // Both phases are named, so no built-in endpoint is used in either, although the warning about
    // defaults still appears for the missing file.
    run(window,
        {"Launcher", "--IcePatch2.Endpoints=" + server.endpointStd(),
         "--IcePatch2.PrepatchEndpoints=" + deadEndpoint().toStdString()});
    QCOMPARE(window.statusLines().first(), QStringLiteral("Warning: patch.conf not found - using built in defaults"));
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
}

void PatchRunTest::libraryRepair_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QStringList>("ending");
    // Only the last library differs from the one in use: the repair still goes
    // through them all and reports the update.
    QTest::newRow("replacement beside the launcher")
        << true
        << QStringList{QStringLiteral("Successfully copied libIceSSL.so.37_new to libIceSSL.so.37"),
                       QStringLiteral("Library updated - Please restart this launcher now")};
    QTest::newRow("nothing delivered")
        << false
        << QStringList{QStringLiteral("  Looking for libTavrenPatch.so_new, libIce.so.37_new, libIcePatch2.so.37_new "
                                      "and libIceSSL.so.37_new"),
                       QStringLiteral("Library update failed - You may need to re-install Tavren")};
}

void PatchRunTest::libraryRepair()
{
    QFETCH(bool, delivered);
    QFETCH(QStringList, ending);
    Sandbox sandbox;
    // The file has to exist: a version mismatch leads to the repair when Ice is started with the
    // channel's file, and to a plain configuration failure without one.
    writeConfiguration(sandbox, QStringLiteral("patch.conf"), {deadEndpoint()});
    sandbox.write(QStringLiteral("libIce.so.37"), "ice 3.7.8");
    sandbox.write(QStringLiteral("libIceSSL.so.37"), "icessl 3.7.8");
    if (delivered) {
        // This replacement equals the library in use, while the one for libIceSSL below differs. A
        // repair that stopped at the first pair would miss the update.
        sandbox.write(QStringLiteral("libIce.so.37_new"), "ice 3.7.8");
        sandbox.write(QStringLiteral("libIceSSL.so.37_new"), "icessl 3.7.9");
    }

    RecordingWindow window;
    // A version number other than that of the Ice library in use makes the start fail, which is
    // what sets off the repair.
    run(window, {"Launcher"}, 30001);
    QCOMPARE(window.statusLines().first(), QStringLiteral("Error: Ice DLL library version mismatch"));
    QCOMPARE(tail(window, 2), ending);
    QCOMPARE(window.count(QStringLiteral("EnableStartButton")), 1);
    QCOMPARE(window.calls().back().operation, QStringLiteral("EnableStartButton"));
    // The restart notice is shown once when a library was replaced, and not at all when there was
    // nothing to replace it with.
    QCOMPARE(window.values(QStringLiteral("ReloadNews")),
             delivered ? QStringList{QStringLiteral("RestartLauncher.rtf")} : QStringList{});
    if (delivered) {
        QCOMPARE(sandbox.read(QStringLiteral("libIceSSL.so.37")), QByteArray("icessl 3.7.9"));
        // The displaced library is kept under the _old name, so its former content can still be
        // found after the swap.
        QCOMPARE(sandbox.read(QStringLiteral("libIceSSL.so.37_old")), QByteArray("icessl 3.7.8"));
    }
}

// Only a mismatch found while starting Ice with the channel's file repairs the
// libraries.
void PatchRunTest::versionMismatchWithoutChannelFileIsAConfigurationFailure()
{
    Sandbox sandbox;
    // A replacement lies ready, so the last check has meaning: a repair started by mistake would
    // have created libIce.so.37.
    sandbox.write(QStringLiteral("libIce.so.37_new"), "ice 3.7.9");
    RecordingWindow window;
    run(window, {"Launcher"}, 30001);
    const QStringList lines = window.statusLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("Warning: patch.conf not found - using built in defaults"));
    QVERIFY2(lines[1].contains(QLatin1String("VersionMismatchException")), qPrintable(lines[1]));
    QCOMPARE(lines.mid(2),
             (QStringList{QStringLiteral("Configuration file error - update failed!"),
                          QStringLiteral("System error char* exception - update failed!")}));
    QVERIFY(!QFile::exists(sandbox.path(QStringLiteral("libIce.so.37"))));
}

// Every file of the launcher's own table delivered by the server beside the one
// in use. They are swapped in when a new launcher came with them, when the
// player asked for a thorough run, and whenever the installation records a
// delivered file that differs from the one in use, as a run that ended before
// its swap leaves it. Outside a forced run the player is asked to restart.
void PatchRunTest::selfUpdate_data()
{
    QTest::addColumn<bool>("launcherDelivered");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("restartNotice");
    // The notice column is the reverse of the forced one. Whether the launcher itself was
    // delivered changes which files are swapped, not whether the player is told.
    QTest::newRow("new launcher delivered") << true << false << true;
    QTest::newRow("forced run, no new launcher") << false << true << false;
    QTest::newRow("normal run, libraries delivered") << false << false << true;
}

void PatchRunTest::selfUpdate()
{
    QFETCH(bool, launcherDelivered);
    QFETCH(bool, forced);
    QFETCH(bool, restartNotice);
    Installation installation;
    std::vector<LauncherFile> delivered;
    for (const LauncherFile& file : launcherFiles()) {
        // Leaves the launcher out of the server's tree, the sandbox and the list of expected
        // copies together, so the checks below fit all rows unchanged.
        if (file.replacement == deliveredLauncher() && !launcherDelivered)
            continue;
        delivered.push_back(file);
        // The two contents differ, so a swap is due, and each holds its file's name, so a copy
        // that ended up at the wrong path would be noticed.
        installation.tree.write(file.replacement, "next " + file.inUse.toUtf8());
        installation.sandbox.write(file.inUse, "live " + file.inUse.toUtf8());
        // The folders a displaced file goes to, as an installation has them.
        QVERIFY(QDir().mkpath(QFileInfo(installation.sandbox.path(file.backup)).absolutePath()));
    }
    // The constructor has already published the small release. Publishing again takes in the files
    // just added, and the server must start after that.
    installation.tree.publish();
    installation.serve();
    // What earlier runs' copies left when the program ended in the middle of them.
    const QStringList leftovers{QString::fromStdString(InstallRoot::partNameFor("Launcher")),
                                QStringLiteral("plugins/platforms/")
                                    + QString::fromStdString(InstallRoot::partNameFor("libqxcb.so"))};
    // These partial copies belong to the launcher and to a plugin in a subfolder, so the clearing
    // must reach beyond the root folder. The run has to remove them although it did not create
    // them.
    for (const QString& leftover : leftovers)
        installation.sandbox.write(leftover, "the first bytes of a cop");

    RecordingWindow window;
    window.force_thorough = forced;
    installation.runAccepted(window);
    for (const QString& leftover : leftovers)
        QVERIFY2(!QFileInfo::exists(installation.sandbox.path(leftover)), qPrintable(leftover));
    // In the last row this is true although no launcher was delivered: replaced libraries alone
    // are enough to set it outside a forced run.
    QCOMPARE(window.new_launcher.load(), restartNotice);

    QStringList copies;
    // Collected in the order of the launcher's table. Comparing whole lists demands that order,
    // one copy per file and no copy beyond these.
    for (const LauncherFile& file : delivered)
        copies << QStringLiteral("Successfully copied %1 to %2").arg(file.replacement, file.inUse);
    QStringList copied = window.statusLines().filter(QStringLiteral("Successfully copied"));
    QCOMPARE(copied, copies);
    for (const LauncherFile& file : delivered) {
        const QByteArray name = file.inUse.toUtf8();
        QCOMPARE(installation.sandbox.read(file.inUse), "next " + name);
        // Together with the line above this shows a full rotation: the delivered content is in
        // use, and what was in use has moved to the backup path.
        QCOMPARE(installation.sandbox.read(file.backup), "live " + name);
    }
    // A new launcher asks for a restart with every file it replaces, its
    // libraries included.
    QCOMPARE(window.values(QStringLiteral("ReloadNews")).count(QStringLiteral("RestartLauncher.rtf")),
             restartNotice ? int(delivered.size()) : 0);
    QCOMPARE(window.statusLines().last(), QStringLiteral("Update finished sucessfully."));
}

// Runs without a display, since RecordingWindow stands in for the real window and no widget is
// created.
QTEST_GUILESS_MAIN(PatchRunTest)
#include "PatchRun_test.moc"
