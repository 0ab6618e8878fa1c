// SPDX-License-Identifier: GPL-2.0-only
// A launcher built with the publisher's key (the test key, see signed.cmake)
// against releases made by the real tavren-publish, served by real
// icepatch2server processes, with the real xdelta.

#include "launcher/client/GameClient.h"
#include "launcher/feedback/DialogPatcherFeedback.h"
#include "launcher/fileops/LibraryRepair.h"
#include "launcher/installation/ContentAdmission.h"
#include "launcher/patch/PatchRun.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/ServerFallback.h"
#include "launcher/process/ChildProcess.h"
#include "launcher/release/Sha256.h"
#include "launcher/trust/InstalledRelease.h"
#include "launcher/trust/ManifestAdmission.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#include "support/StubPrograms.h"

#include <Ice/Initialize.h>
#include <IceUtil/Config.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// The same name goes into the signed manifest, into the window's selected channel and into the
// settings key that records the release; a test that wants a mismatch passes another one to
// SignedRelease.
const QString channel = QStringLiteral("Public Release");
// Relative paths like this one serve on both sides: below the server's tree and below the
// sandbox's root.
const QString archive = QStringLiteral("q/PublicRelease/assets.q");
const QString client = QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe");
// The last status line of a run tells its outcome. Both texts are compared whole, so they have to
// follow the launcher's messages to the letter, spelling included.
const QString success = QStringLiteral("Update finished sucessfully.");
const QString refused = QStringLiteral("Release check failed - update failed!");

// A missing file reads as empty, which makes a comparison with expected content fail.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Versions share the same noise and differ only in eight short marks, so a delta between two of
// them is small and the archive's size stays 204800 bytes.
QByteArray archiveVersion(int version)
{
    // The fixed seed gives the same noise on each call; a random one would make versions unrelated
    // and a second call for the same version unequal to the first.
    QRandomGenerator random(20261214);
    QByteArray bytes(200 * 1024, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.generate());
    // Each mark is 12 bytes, for example "version 0007", and replaces 12 bytes, so nothing shifts.
    // The last one starts at 161000, well inside the archive. A version above 9999 would make the
    // mark longer and the archive grow.
    for (int change = 0; change < 8; ++change)
        bytes.replace(change * 23000, 12, QByteArray("version ") + QByteArray::number(version).rightJustified(4, '0'));
    return bytes;
}

// Runs the publisher's tool; the test cannot go on when it fails.
void publish(const QStringList& arguments)
{
    QProcess tool;
    // With the null device as input, a tool that asks for something sees the end of input instead
    // of waiting for the test.
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(TAVREN_PUBLISH_PROGRAM), arguments);
    // waitForFinished() is false both when the tool could not be started and when it runs longer
    // than two minutes. qFatal() ends the whole test program, because the tests have nothing to
    // serve without a release.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        qFatal("tavren-publish %s failed: %s", qPrintable(arguments.join(u' ')),
               tool.readAllStandardError().constData());
}

// A key pair of the publisher's, in a folder of its own: the tool keeps the
// numbers it signed beside the key, and each test starts from none.
struct PublisherKeyCopy {
    QTemporaryDir dir;
    // The path points into dir, which is deleted together with this struct, so the copy has to
    // live until the signing is done.
    QString privateKey;

    // The key built into this test program.
    static PublisherKeyCopy builtIn()
    {
        PublisherKeyCopy key;
        key.privateKey = key.dir.filePath(QStringLiteral("publisher.pem"));
        if (!QFile::copy(QStringLiteral(TAVREN_SIGNED_TEST_KEY_DIRECTORY "/publisher.pem"), key.privateKey))
            qFatal("cannot copy the test key");
        return key;
    }

    // A valid key pair the launcher was not built with: its signatures are well formed but not the
    // publisher's.
    static PublisherKeyCopy another()
    {
        PublisherKeyCopy key;
        key.privateKey = key.dir.filePath(QStringLiteral("other.pem"));
        // The tool writes both halves; only the private one is used afterwards, for signing.
        publish({QStringLiteral("keygen"), QStringLiteral("--private"), key.privateKey, QStringLiteral("--public"),
                 key.dir.filePath(QStringLiteral("other.pub"))});
        return key;
    }
};

// The client records that it ran in the installation's root.
const QByteArray clientScript = "#!/bin/sh\necho started >> \"$0.ran\"\n";

// The version shows in the news, in assets.ver and in the archive, while the licence and the
// client are the same in every release. A test can therefore see from the content which release a
// file came from.
void writeRelease(const ServerTree& tree, int version)
{
    tree.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 News " + QByteArray::number(version) + "}");
    tree.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence}");
    tree.write(client, clientScript);
    // The client has to be executable before the release is published, since the tests start the
    // installed copy.
    QFile(tree.path() + u'/' + client).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tree.write(QStringLiteral("q/PublicRelease/assets.ver"), QByteArray::number(version) + '\n');
    tree.write(archive, archiveVersion(version));
    // tavren-publish adds the delta tool the launcher starts.
}

// A signed release folder, as the publisher makes it, and optionally the
// prepatch folder with the delta from the release before.
struct SignedRelease {
    // The tree is what the full patch serves. The prepatch tree is filled only when a previous
    // release is given.
    ServerTree tree;
    ServerTree prepatch;

    // One more file of the release.
    struct Extra {
        QString path;
        QByteArray content;
    };

    // Writes the tree first and signs it last, so the manifest lists exactly what is in the folder
    // at that moment. Whatever a test writes into the tree later is not covered by the signature,
    // and the tampering tests rely on that.
    SignedRelease(int number, const PublisherKeyCopy& key, const QString& releaseChannel = channel,
                  const SignedRelease* previous = nullptr, const Extra& extra = {})
    {
        writeRelease(tree, number);
        if (!extra.path.isEmpty())
            tree.write(extra.path, extra.content);
        QStringList arguments{QStringLiteral("release"),
                              QStringLiteral("--key"),
                              key.privateKey,
                              QStringLiteral("--channel"),
                              releaseChannel,
                              QStringLiteral("--number"),
                              QString::number(number),
                              tree.path()};
        // The previous release has to be the one numbered directly below, because its version is
        // passed as number - 1: release 7 built on release 6 gives assets_6.delta.
        if (previous)
            arguments << QStringLiteral("--previous-archive") << previous->tree.path() + u'/' + archive
                      << QStringLiteral("--previous-version") << QString::number(number - 1)
                      << QStringLiteral("--prepatch") << prepatch.path();
        publish(arguments);
    }
};

// One player's installation across several runs. The sandbox holds both the files and the
// settings, so a later run meets what an earlier one left, while the server can be exchanged in
// between by calling configure() again.
struct Installation {
    Sandbox sandbox;

    // Points the full patch (and the prepatch phase, when given) at one server
    // each; every other endpoint is dead.
    void configure(const PatchServer& server, const PatchServer* prepatchServer = nullptr) const
    {
        QByteArray text = "IcePatch2.Endpoints=" + server.endpoint().toUtf8() + '\n';
        // Without a prepatch server the phase is given a dead endpoint, so it finds nobody to ask
        // and the full patch has to bring the release alone.
        text += "IcePatch2.PrepatchEndpoints=" + (prepatchServer ? prepatchServer->endpoint() : deadEndpoint()).toUtf8()
            + '\n';
        sandbox.write(QStringLiteral("patch.conf"), text);
    }

    // Each run gets a window of its own, so the returned lines belong to this run only.
    // patchThread() is called as a plain function, and the run is over when it returns.
    QStringList run(bool forceThorough = false) const
    {
        RecordingWindow window;
        window.licenseAccepted = true;
        window.force_thorough = forceThorough;
        window.distributionRelease.store(channel);
        patchThread(window, {"Launcher"}, ICE_INT_VERSION);
        return window.statusLines();
    }

    // A record that does not exist reads as an empty string, which the tests compare with to say
    // that nothing was recorded.
    QString recordedRelease() const { return userSettings().value(QStringLiteral("Release/") + channel).toString(); }
};

// An admission that lists nothing, and remembers whether it was asked.
class ProbeAdmission : public ContentAdmission {
public:
    bool lists(const std::string&) const override
    {
        asked = true;
        return false;
    }
    bool admits(const std::string&, std::uint64_t, const std::array<unsigned char, 32>&) const override
    {
        asked = true;
        return false;
    }
    // Mutable because the two questions are const methods, and atomic because the patcher may ask
    // from a thread other than the one that reads the answer.
    mutable std::atomic_bool asked{false};
};

// Whether the patcher this build makes consults the run's admission: only
// such a patcher can keep a file the manifest does not admit from being
// written. Asked of a real patcher bringing one file from a real server.
bool askPatcherForAdmission()
{
    // The smallest real patch there is: one file, one server and an empty target folder, so a
    // patcher that consults an admission has a reason to ask.
    ServerTree tree;
    tree.write(QStringLiteral("probe.txt"), "probe");
    tree.publish();
    PatchServer server(tree);
    QTemporaryDir target;
    RecordingWindow window;
    PatchRunState state;
    state.communicator = Ice::initialize();
    state.properties = state.communicator->getProperties();
    state.feedback = new DialogPatcherFeedback(window);
    const auto probe = std::make_shared<ProbeAdmission>();
    // The admission has to be in the state before constructPatcher() builds the patcher from it.
    state.admission = probe;
    state.properties->setProperty("IcePatch2.Endpoints", server.endpointStd());
    state.properties->setProperty("IcePatch2.Directory", target.path().toStdString());
    // Only the probe's flag counts. The probe admits nothing, so a failed patch is an expected end
    // here and not an error of the test.
    try {
        constructPatcher(state);
        if (state.patcher->prepare())
            state.patcher->patch("");
        state.patcher->finish();
    } catch (...) {
        // Refusing the file is what a consulting patcher does.
    }
    // The patcher is let go before the communicator it works with is destroyed.
    state.patcher = nullptr;
    state.communicator->destroy();
    return probe->asked;
}

bool patcherConsultsAdmission()
{
    // The answer costs a server process and a patch, and it cannot change within one build, so the
    // first call finds it out and later calls reuse it.
    static const bool consults = askPatcherForAdmission();
    return consults;
}

// Used where a message goes on with details the test does not fix; only its beginning has to
// match.
bool containsLineStartingWith(const QStringList& lines, const QString& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); });
}

} // namespace

// Apart from the first test, which asks the admission directly, the tests follow one pattern: sign
// a release, change something on the server or in the installation, run the launcher, then compare
// its status lines, its files and the recorded release number. What the patcher itself refuses
// depends on the build, so some tests ask patcherConsultsAdmission() first.
class SignedReleaseTest : public QObject {
    Q_OBJECT

private slots:
    // What the patch engine is told about a release: which paths may exist
    // and which content may go into place there.
    void admissionFollowsTheManifest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("admitted");
        const QByteArray manifest = "the verified manifest";
        const QByteArray signature = "the verified signature";
        // Directories may exist but carry no content, so they are listed and never admitted.
        QTest::newRow("root") << "." << QByteArray() << true << false;
        QTest::newRow("listed directory") << "q" << QByteArray() << true << false;
        QTest::newRow("listed file as listed") << "q/assets.ver" << QByteArray("7\n") << true << true;
        // "8\n" has the listed size of 2 bytes, so only the digest can tell it apart; the next row
        // differs in size as well.
        QTest::newRow("listed file, other content of its size") << "q/assets.ver" << QByteArray("8\n") << true << false;
        QTest::newRow("listed file, longer") << "q/assets.ver" << QByteArray("7\n\n") << true << false;
        QTest::newRow("unlisted file") << "q/evil.dll" << QByteArray("7\n") << false << false;
        QTest::newRow("unlisted directory") << "Code" << QByteArray() << false << false;
        // Paths are matched whole: being the beginning of q/assets.ver does not make a path a
        // listed one.
        QTest::newRow("a listed path's prefix") << "q/assets" << QByteArray("7\n") << false << false;
        QTest::newRow("delta, which only the prepatch phase fetches")
            << "q/PublicRelease/assets_6.delta" << QByteArray("delta") << false << false;
        // The manifest and its signature cannot be listed in the manifest itself. They are judged
        // against the bytes that were verified, so even one changed letter is refused.
        QTest::newRow("manifest as verified") << "Release.manifest" << manifest << true << true;
        QTest::newRow("manifest otherwise")
            << "Release.manifest" << QByteArray("the verified manifesT") << true << false;
        QTest::newRow("signature as verified") << "Release.manifest.sig" << signature << true << true;
        QTest::newRow("signature otherwise") << "Release.manifest.sig" << manifest << true << false;
    }

    void admissionFollowsTheManifest()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(bool, listed);
        QFETCH(bool, admitted);
        // Built by hand with one directory, one file of 2 bytes and one delta, so each row's
        // answer can be checked against these few lines.
        ReleaseManifest manifest;
        manifest.channel = channel;
        manifest.release = 7;
        manifest.directories = {QStringLiteral("q")};
        manifest.files.push_back({QStringLiteral("q/assets.ver"), 2, false, Sha256::of("7\n")});
        manifest.deltas.push_back({QStringLiteral("6"), 5, Sha256::of("delta")});
        const ManifestAdmission admission(manifest, "the verified manifest", "the verified signature");

        // admits() takes the digest as a fixed array of 32 bytes, the length of a SHA-256, so the
        // bytes are copied over.
        std::array<unsigned char, 32> digest{};
        const QByteArray sha256 = Sha256::of(content);
        std::copy(sha256.begin(), sha256.end(), digest.begin());
        // Both questions are put for each row, because a path can be listed while the content
        // offered for it is refused.
        QCOMPARE(admission.lists(path.toStdString()), listed);
        QCOMPARE(admission.admits(path.toStdString(), std::uint64_t(content.size()), digest), admitted);
    }

    // A release made by the publisher's tool installs, the installation then
    // holds it exactly, and its number is kept for the next run.
    void signedReleaseInstallsAndVerifies()
    {
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        const SignedRelease release(7, key);
        const PatchServer server(release.tree);
        Installation installation;
        installation.configure(server);

        const QStringList lines = installation.run();
        QVERIFY2(lines.contains(QStringLiteral("Release 7 of Public Release is signed by the publisher.")),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), success);
        // An empty difference means that the installation holds the same files as the server's
        // folder, with nothing missing and nothing added.
        QCOMPARE(treeDifference(release.tree.path(), installation.sandbox.root()), QString());
        QCOMPARE(installation.recordedRelease(), QStringLiteral("7"));
    }

    // A large file of a signed release goes on after the window was closed
    // in the middle of it: the kept bytes count towards the publisher's
    // SHA-256 as they do towards the server's checksum.
    void keptBytesCountTowardsTheReleasedDigest()
    {
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        // 12 MiB of random bytes do not shrink when compressed, so the transfer is long enough to
        // be broken off in the middle. The range is filled in units of 4 bytes, 3145728 numbers in
        // all.
        QByteArray noise(12 << 20, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        const SignedRelease release(7, key, channel, nullptr, {QStringLiteral("data/big.bin"), noise});
        const PatchServer server(release.tree);
        Installation installation;
        installation.configure(server);
        // Both names lie beside the target file: the bytes received so far, and the record that
        // lets a later run go on with them.
        const QString kept = installation.sandbox.path(QStringLiteral("data/.big.bin.tavren-part"));
        const QString record = installation.sandbox.path(QStringLiteral("data/.big.bin.tavren-resume"));

        RecordingWindow closing;
        closing.licenseAccepted = true;
        closing.distributionRelease.store(channel);
        // Throws from inside a call to the window as soon as the resume record exists, which is
        // the moment when part of the large file is on disk. The exception passes through
        // patchThread() and is caught below.
        closing.onCall = [&](const RecordingWindow::Call&) {
            if (QFile::exists(record))
                throw WindowClosed();
        };
        try {
            patchThread(closing, {"Launcher"}, ICE_INT_VERSION);
        } catch (const WindowClosed&) {}
        // Without this check the test could pass for the wrong reason: if the run had not been
        // interrupted in time, there would be nothing to resume.
        QVERIFY2(QFile::exists(record), qPrintable(closing.statusLines().join(u'\n')));
        QVERIFY(QFileInfo(kept).size() > 0);

        // The second run uses an ordinary window and must finish the file. Its digest comes out
        // right only if the kept bytes were counted in.
        const QStringList lines = installation.run();
        QCOMPARE(lines.last(), success);
        QCOMPARE(treeDifference(release.tree.path(), installation.sandbox.root()), QString());
        // A finished file leaves no resume record, or the next run would try to go on with it.
        QVERIFY(!QFile::exists(record));
    }

    // The release installed is a floor of its own: with the settings' record
    // gone (a new user, a cleaned profile), an older release signed by the
    // publisher is still refused, and the installation stays as it was.
    void installedReleaseIsAFloorWithoutTheSettings()
    {
        // Two copies of the same key are used because the tool remembers the numbers signed beside
        // each one; the copy that signs release 7 knows nothing of release 8.
        const PublisherKeyCopy newerKey = PublisherKeyCopy::builtIn();
        const SignedRelease newer(8, newerKey);
        Installation installation;
        {
            const PatchServer server(newer.tree);
            installation.configure(server);
            QCOMPARE(installation.run().last(), success);
        }
        // Only the settings' record goes; the installed Release.manifest stays and is the one
        // remaining source of the number 8.
        QVERIFY(QFile::remove(installation.sandbox.settingsFile()));

        const PublisherKeyCopy olderKey = PublisherKeyCopy::builtIn();
        const SignedRelease older(7, olderKey);
        const PatchServer server(older.tree);
        installation.configure(server);
        const QStringList lines = installation.run();
        QVERIFY2(containsLineStartingWith(
                     lines, "Error: the release manifest is of release 7, older than release 8 installed before"),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), refused);
        // The comparison is with the newer release: the refused run must not have replaced a
        // single file of it.
        QCOMPARE(treeDifference(newer.tree.path(), installation.sandbox.root()), QString());
    }

    // A release the launcher must not take ends the run before anything in
    // the installation changes, and leaves the record of releases alone.
    void refusedReleaseChangesNothing_data()
    {
        // The signer selects the key, or no signature at all; the recorded value is put into the
        // settings before the run, and nothing is put there when it is empty.
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("releaseChannel");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("reason");
        QTest::newRow("signed by another key")
            << "another" << channel << QString() << "Error: the release manifest is not signed by the publisher";
        QTest::newRow("for another channel")
            << "built-in"
            << "Internal Stable" << QString() << "Error: the release manifest is for the channel \"Internal Stable\"";
        QTest::newRow("older than one installed before")
            << "built-in" << channel << "9"
            << "Error: the release manifest is of release 7, older than release 9 installed before";
        QTest::newRow("unsigned") << "none" << channel << QString()
                                  << "Error: the patch server has no Release.manifest";
        // A record that is no number must not pass for no record, which would let any release in.
        QTest::newRow("record not understood")
            << "built-in" << channel << "nine"
            << "Error: the settings hold no release number for the channel \"Public Release\"";
    }

    void refusedReleaseChangesNothing()
    {
        QFETCH(QString, signer);
        QFETCH(QString, releaseChannel);
        QFETCH(QString, recorded);
        QFETCH(QString, reason);
        const PublisherKeyCopy key =
            signer == QLatin1String("another") ? PublisherKeyCopy::another() : PublisherKeyCopy::builtIn();
        std::unique_ptr<SignedRelease> release;
        // The trailing underscore is there because the plain word is a keyword of the language.
        ServerTree unsigned_;
        if (signer == QLatin1String("none")) {
            writeRelease(unsigned_, 7);
            unsigned_.publish();
        } else {
            release = std::make_unique<SignedRelease>(7, key, releaseChannel);
        }
        const PatchServer server(release ? release->tree : unsigned_);
        Installation installation;
        installation.configure(server);
        // A file the release also brings, with other content: had the run gone on to patching, it
        // would read "News 7" afterwards.
        installation.sandbox.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 Old news}");
        if (!recorded.isEmpty())
            installation.sandbox.seedSettings({{QStringLiteral("Release/") + channel, recorded}});

        const QStringList lines = installation.run();
        QVERIFY2(containsLineStartingWith(lines, reason), qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), refused);
        QCOMPARE(installation.sandbox.read(QStringLiteral("tavrennews.rtf")), QByteArray("{\\rtf1 Old news}"));
        // Neither a new file nor the refused manifest itself may be left behind, since an
        // installed manifest counts as the release that is in place.
        QVERIFY(!QFile::exists(installation.sandbox.path(archive)));
        QVERIFY(!QFile::exists(installation.sandbox.path(QStringLiteral("Release.manifest"))));
        // This holds for the empty case too: a refused run neither writes a first record nor
        // changes one.
        QCOMPARE(installation.recordedRelease(), recorded);
    }

    // A manifest the server serves but that cannot be read as one ends the run
    // in bounded time and memory. The server reads the compressed copy anew
    // for every request, so a row changes it under the running server.
    void unreadableServedManifestIsRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        // The file has 41943040 bytes, above the limit of 33554432, but as one repeated letter it
        // compresses to very little, so the size of the compressed copy does not give it away.
        QTest::newRow("larger than a manifest may be")
            << "huge"
            << "Error: Release.manifest on the patch server is larger than 33554432 bytes";
        QTest::newRow("no bzip2 stream") << "garbage"
                                         << "Error: Release.manifest on the patch server is damaged";
        // The expected text stops after "is" because the row leaves open which of the messages
        // beginning this way is given.
        QTest::newRow("stream cut short") << "cut"
                                          << "Error: Release.manifest on the patch server is";
    }

    void unreadableServedManifestIsRefused()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        ServerTree tree;
        writeRelease(tree, 7);
        tree.write(QStringLiteral("Release.manifest"),
                   damage == QLatin1String("huge") ? QByteArray(40 << 20, 'a') : QByteArray(64 * 1024, 'b'));
        // Stands in for a signature so that the file exists on the server; the run has to end at
        // the manifest before this one matters.
        tree.write(QStringLiteral("Release.manifest.sig"), QByteArray(64, 's'));
        // publish() has to come before the damage: it makes the compressed copy and the checksums,
        // and only the compressed copy is replaced afterwards.
        tree.publish();
        const QString compressed = tree.path() + QStringLiteral("/Release.manifest.bz2");
        if (damage == QLatin1String("garbage"))
            tree.write(QStringLiteral("Release.manifest.bz2"), QByteArray(5000, 'x'));
        else if (damage == QLatin1String("cut"))
            tree.write(QStringLiteral("Release.manifest.bz2"), readFile(compressed).left(40));
        const PatchServer server(tree);
        Installation installation;
        installation.configure(server);

        const QStringList lines = installation.run();
        QVERIFY2(containsLineStartingWith(lines, reason), qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), refused);
        // The news is part of the served tree, so its absence shows that no file was fetched after
        // the manifest had failed.
        QVERIFY(!QFile::exists(installation.sandbox.path(QStringLiteral("tavrennews.rtf"))));
    }

    // The server's own checksums agree with a file changed after signing: the
    // run never ends as a success, and a patcher that consults the release
    // never writes the file at all.
    void fileChangedAfterSigningIsRefused()
    {
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        const SignedRelease release(7, key);
        release.tree.write(QStringLiteral("q/PublicRelease/assets.ver"), "666\n");
        // Publishing again brings the server's checksums in line with the changed file, so only
        // the signed manifest can reveal the change.
        release.tree.publish();
        const PatchServer server(release.tree);
        Installation installation;
        installation.configure(server);

        const QStringList lines = installation.run();
        QVERIFY2(lines.last() != success, qPrintable(lines.join(u'\n')));
        // The number is recorded only for a release that was installed and verified.
        QCOMPARE(installation.recordedRelease(), QString());
        // Two ways of refusing are accepted, depending on the build. A patcher that does not ask
        // lets the file in, and then the check at the end has to name it and fail the run. The
        // skip comes after these checks, so they count in either build.
        if (!patcherConsultsAdmission()) {
            // The file got in, and the check of the whole installation after
            // the verification pass names it.
            QVERIFY2(lines.contains(QStringLiteral("Error: q/PublicRelease/assets.ver is not the file of release 7")),
                     qPrintable(lines.join(u'\n')));
            QCOMPARE(lines.last(), refused);
            QSKIP("this build's patcher does not consult the release before it writes a file");
        }
        // Here the patcher asks before it writes, so the changed content must not have reached the
        // disk at all.
        QVERIFY(installation.sandbox.read(QStringLiteral("q/PublicRelease/assets.ver")) != "666\n");
    }

    // A file (or directory) the server serves but the manifest does not list
    // is never written.
    void unlistedServedFileIsNeverWritten_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("file beside listed ones") << "Code/Gameclient/win32/GameClient/Binary/evil.dll";
        QTest::newRow("file in a new directory") << "plugins/platforms/libevil.so";
    }

    void unlistedServedFileIsNeverWritten()
    {
        QFETCH(QString, path);
        // The promise that nothing unlisted is written can be kept only by a patcher that asks, so
        // there is nothing to test in other builds.
        if (!patcherConsultsAdmission())
            QSKIP("this build's patcher does not consult the release before it writes a file");
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        const SignedRelease release(7, key);
        // Added after signing and then published, so the server offers the file with a correct
        // checksum while the manifest does not know it.
        release.tree.write(path, "not the publisher's");
        release.tree.publish();
        const PatchServer server(release.tree);
        Installation installation;
        installation.configure(server);

        const QStringList lines = installation.run();
        QVERIFY2(!QFile::exists(installation.sandbox.path(path)), qPrintable(lines.join(u'\n')));
    }

    // The delta phase: a delta, a delta tool or a delta result that is not
    // the release's is not used, and the full patch brings the release all the
    // same. The installation holds release 6 and the servers offer release 7.
    void deltaPhaseUsesOnlyWhatTheReleaseLists_data()
    {
        // Each row names what is changed and the one line that must report it. The outcome of the
        // whole run is the same in all rows, since the full patch follows the delta phase.
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << "none"
                              << "Prepatching successfull";
        QTest::newRow("delta changed on the prepatch server")
            << "delta"
            << "Error: the delta was not applied: q/PublicRelease/assets_6.delta is not the file of release 7";
        // The delta and the tool are the released ones here; it is the result, built on a changed
        // archive, that fails the check.
        QTest::newRow("installed archive changed, so the result is wrong")
            << "archive"
            << "Error: the delta's result was discarded: q/PublicRelease/assets.q.new is not the file of "
               "release 7";
        QTest::newRow("delta tool changed") << "tool"
                                            << "Error: the delta tool was not started: xdelta is not the "
                                               "file of release 7";
    }

    void deltaPhaseUsesOnlyWhatTheReleaseLists()
    {
        QFETCH(QString, tampering);
        QFETCH(QString, line);
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        const SignedRelease previous(6, key);
        // The first run installs release 6, so the later run finds the archive from which the
        // delta starts.
        Installation installation;
        {
            const PatchServer server(previous.tree);
            installation.configure(server);
            QCOMPARE(installation.run().last(), success);
        }
        // The delta is made from the archive in the previous release's tree, so that release has
        // to be still alive here.
        const SignedRelease release(7, key, channel, &previous);
        if (tampering == QLatin1String("delta")) {
            QByteArray delta = readFile(release.prepatch.path() + QStringLiteral("/q/PublicRelease/assets_6.delta"));
            // Flips a single bit in the middle of the delta. The size stays the same, so only the
            // digest differs.
            delta[delta.size() / 2] = char(delta[delta.size() / 2] ^ 0x20);
            release.prepatch.write(QStringLiteral("q/PublicRelease/assets_6.delta"), delta);
            release.prepatch.publish();
        } else if (tampering == QLatin1String("archive")) {
            QByteArray changed = archiveVersion(6);
            // Eight bytes replace eight in the noise between two version marks, so the archive
            // keeps its length and still looks like version 6 at its marks.
            changed.replace(100000, 8, "TAMPERED");
            installation.sandbox.write(archive, changed);
        } else if (tampering == QLatin1String("tool")) {
            // The replacement tool leaves xdelta.ran beside itself when it is started, and the
            // check after the run looks for that file.
            writeShellScript(installation.sandbox.path(QStringLiteral("xdelta")), "touch \"$0.ran\"\nexit 0\n");
        }
        const PatchServer server(release.tree);
        const PatchServer prepatchServer(release.prepatch);
        installation.configure(server, &prepatchServer);

        const QStringList lines = installation.run();
        // The line shows that the tampering was noticed in the delta phase and not merely repaired
        // by the full patch.
        QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
        QVERIFY(!QFile::exists(installation.sandbox.path(QStringLiteral("xdelta.ran"))));
        // Success is expected in every row, because a delta that cannot be used costs only a
        // larger download.
        QCOMPARE(lines.last(), success);
        QCOMPARE(treeDifference(release.tree.path(), installation.sandbox.root()), QString());
        QCOMPARE(installation.recordedRelease(), QStringLiteral("7"));
    }

    // A delivered launcher that is not the release's never takes the place of
    // the one in use: the patcher refuses it, or the swap does.
    void deliveredLauncherSwappedInOnlyAsReleased()
    {
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        const SignedRelease release(7, key, channel, nullptr, {QStringLiteral("Launcher_new"), "the next launcher"});
        // The signed manifest lists the first content, the server now offers the second with a
        // matching checksum.
        release.tree.write(QStringLiteral("Launcher_new"), "not the next launcher");
        release.tree.publish();
        const PatchServer server(release.tree);
        Installation installation;
        installation.configure(server);
        installation.sandbox.write(QStringLiteral("Launcher"), "the launcher in use");

        // Asks for the thorough check. The launcher in use has to keep its content in either kind
        // of build.
        const QStringList lines = installation.run(true);
        QCOMPARE(installation.sandbox.read(QStringLiteral("Launcher")), QByteArray("the launcher in use"));
        QVERIFY2(lines.last() != success, qPrintable(lines.join(u'\n')));
        // A patcher that does not ask has written Launcher_new, so the refusal has to come from
        // the swap and be reported there.
        if (!patcherConsultsAdmission())
            QVERIFY2(lines.contains(QStringLiteral(
                         "Error: Launcher_new was not swapped in: Launcher_new is not the file of release 7")),
                     qPrintable(lines.join(u'\n')));
    }

    // A library an earlier run delivered is swapped in only as the installed
    // release lists it.
    void libraryRepairSwapsInOnlyAsReleased_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("as released") << false;
        QTest::newRow("changed after delivery") << true;
    }

    void libraryRepairSwapsInOnlyAsReleased()
    {
        QFETCH(bool, changed);
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        // The library is delivered under its _new name and is listed in the manifest under that
        // name.
        SignedRelease::Extra extra{QStringLiteral("libIce.so.37_new"), "the next Ice"};
        const SignedRelease release(7, key, channel, nullptr, extra);
        Installation installation;
        {
            // The patch run only has to deliver the release; the server is gone before the repair,
            // which works from the installed files alone.
            const PatchServer server(release.tree);
            installation.configure(server);
            QCOMPARE(installation.run().last(), success);
        }
        // Written after the patch run, so the repair finds a library in use beside the delivered
        // one.
        installation.sandbox.write(QStringLiteral("libIce.so.37"), "the Ice in use");
        if (changed)
            installation.sandbox.write(QStringLiteral("libIce.so.37_new"), "not the next Ice");

        RecordingWindow window;
        // The check is made from the installed release of this channel, and the repair is told
        // through it whether a file may be swapped in.
        const bool replaced = repairLibraries(window, installedReleaseCheck(channel));
        // The return value tells whether a library was replaced, which must happen exactly when
        // the delivered file is as released.
        QCOMPARE(replaced, !changed);
        QCOMPARE(installation.sandbox.read(QStringLiteral("libIce.so.37")),
                 changed ? QByteArray("the Ice in use") : QByteArray("the next Ice"));
        // Comparing with the flag covers both rows: the refusal has to appear for the changed file
        // and must not appear for the released one.
        QCOMPARE(window.statusLines().contains(QStringLiteral(
                     "Error: libIce.so.37_new was not swapped in: libIce.so.37_new is not the file of release 7")),
                 changed);
    }

    // The game client starts only as the installed release lists it, and only
    // while the installed release itself checks out.
    void gameClientStartsOnlyAsReleased_data()
    {
        QTest::addColumn<QString>("tampering");
        // Part of the message of the exception that is expected; an empty one means that the
        // client must start.
        QTest::addColumn<QString>("reason");
        QTest::newRow("none") << "none" << QString();
        QTest::newRow("client changed") << "client" << client + QStringLiteral(" is not the file of release 7");
        QTest::newRow("client made a link") << "link" << client + QStringLiteral(" is reached through a symbolic link");
        QTest::newRow("manifest changed") << "manifest"
                                          << "the release manifest is not signed by the publisher";
        QTest::newRow("no manifest") << "no manifest"
                                     << "the installation holds no Release.manifest";
    }

    void gameClientStartsOnlyAsReleased()
    {
        QFETCH(QString, tampering);
        QFETCH(QString, reason);
        const PublisherKeyCopy key = PublisherKeyCopy::builtIn();
        const SignedRelease release(7, key);
        Installation installation;
        {
            // Every row starts from a complete installation of release 7, so the tampering below
            // is the only difference.
            const PatchServer server(release.tree);
            installation.configure(server);
            QCOMPARE(installation.run().last(), success);
        }
        const QString program = installation.sandbox.path(client);
        if (tampering == QLatin1String("client")) {
            // The altered client would leave the same trace as the released one, so the final
            // check sees it if it was started after all.
            writeShellScript(program, "echo started >> \"$0.ran\"\necho more\n");
        } else if (tampering == QLatin1String("link")) {
            const QString elsewhere = installation.sandbox.path(QStringLiteral("elsewhere"));
            // The program's content stays the same and only the way to it changes: it is moved
            // away and a link takes its place.
            QVERIFY(QFile::rename(program, elsewhere));
            QVERIFY(QFile::link(elsewhere, program));
        } else if (tampering == QLatin1String("manifest")) {
            // One appended line is enough: the signature covers the manifest's bytes, although
            // none of the listed files has changed.
            installation.sandbox.write(QStringLiteral("Release.manifest"),
                                       installation.sandbox.read(QStringLiteral("Release.manifest")) + "dir extra\n");
        } else if (tampering == QLatin1String("no manifest")) {
            QVERIFY(QFile::remove(installation.sandbox.path(QStringLiteral("Release.manifest"))));
        }

        std::shared_ptr<ChildProcess> started;
        QString error;
        // A refusal arrives as an exception, and its text is kept for the comparison; started then
        // stays null.
        try {
            started = startGameClient(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                      installedReleaseCheck(channel));
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        if (reason.isEmpty()) {
            QVERIFY2(started, qPrintable(error));
            // Waiting for the end comes first, since the client writes its trace while it runs and
            // reading earlier could find no file yet.
            QCOMPARE(started->wait(std::chrono::seconds(30)).value().code, 0);
            // Exactly one line means that the client ran once; the script appends, so a second
            // start would add another.
            QCOMPARE(readFile(program + QStringLiteral(".ran")), QByteArray("started\n"));
        } else {
            QVERIFY(!started);
            QVERIFY2(error.contains(reason), qPrintable(error));
            // The missing trace shows that the client did not run, which the exception alone would
            // not prove.
            QVERIFY(!QFile::exists(program + QStringLiteral(".ran")));
        }
    }
};

QTEST_GUILESS_MAIN(SignedReleaseTest)
#include "SignedRelease_test.moc"
