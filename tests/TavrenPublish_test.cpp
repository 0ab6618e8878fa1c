// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/PublicKey.h"
#include "launcher/release/ReleaseError.h"
#include "launcher/release/SignedManifest.h"
#include "launcher/release/SigningKey.h"
#include "support/PatchServer.h"
#include "support/Sandbox.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

#include <unistd.h>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Runs tavren-publish as a separate process and judges it by its exit code, its output and the
// files it leaves. A test lays out a release folder, makes a KeyPair through keygen, passes
// releaseArguments() to publish(), and reads the result back with signedManifest(), which checks
// the signature. Where it can, it then compares with what other programs make of the same data:
// openssl for keys, xdelta for deltas, icepatch2calc and icepatch2client for the trees. The
// helpers end the whole run through qFatal when their own work fails, so a failed QVERIFY or
// QCOMPARE speaks of the program under test. Tests share nothing but two foreign keys that
// initTestCase() makes first.
const QString publicRelease = QStringLiteral("Public Release");
const QString archivePath = QStringLiteral("q/PublicRelease/assets.q");
const QString versionPath = QStringLiteral("q/PublicRelease/assets.ver");

// What a finished program left behind. The functions that return one call qFatal unless the
// program ended normally, so -1 never reaches a test.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs tavren-publish as an operator would, but in a session of its own: with
// no terminal, nothing can stop it to ask for a passphrase.
Outcome publish(const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess program;
    // This replaces the whole environment of the child, so a caller that wants to change one
    // variable starts from a copy of the system's, as refusesBadInput() does for PATH.
    program.setProcessEnvironment(environment);
    // A read from the standard input meets the end of the file at once instead of waiting for
    // somebody to type.
    program.setStandardInputFile(QProcess::nullDevice());
    // The null device is not enough, since a program can still open /dev/tty. The modifier runs in
    // the child between fork and exec, where only async-signal-safe calls are allowed, and
    // setsid() is one. A freshly forked child leads no process group, so the call succeeds.
    program.setChildProcessModifier([] { ::setsid(); });
    program.start(QStringLiteral(TAVREN_PUBLISH_PROGRAM), arguments);
    // The wait gives up after two minutes, and it also returns false when the program could not be
    // started. A crash is told apart by the exit status, because the exit code means nothing then.
    if (!program.waitForFinished(120000) || program.exitStatus() != QProcess::NormalExit)
        qFatal("tavren-publish did not finish");
    // QProcess collects both streams while it waits, so a program that writes a lot does not block
    // on a full pipe, and all of it is there to read now.
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

// Text for a failed check, so that the log shows what the program said and not just that a
// condition was false.
QString describe(const Outcome& outcome)
{
    // The last arg() takes both texts in one call and fills %2 and %3 in one pass. With two
    // separate calls, a "%3" inside the program's output would be taken for a placeholder.
    return QStringLiteral("exit code %1\nout: %2\nerr: %3").arg(outcome.exitCode).arg(outcome.out, outcome.err);
}

// Reads a file whole. A file that cannot be opened ends the run, so tests that expect a file to be
// absent ask QFile::exists() instead.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    // Callers name folders that nothing has made yet, such as release/q/PublicRelease in a new
    // temporary directory, and rely on writeFileBelow() to create them.
    writeFileBelow(QFileInfo(path).path(), QFileInfo(path).fileName(), content);
}

// Bytes that look random but are the same on each run for the same seed, so a failure can be
// repeated. Tests take different seeds where contents must differ. Such data hardly compresses,
// which lets the size of a delta or a compressed copy say something.
QByteArray randomBytes(quint32 seed, qsizetype size)
{
    QRandomGenerator generator(seed);
    // Leaving the buffer unset is fine because the loop writes each byte before anything reads it.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// The raw 32 bytes and not hexadecimal text, as the sha256 fields of the manifest are compared
// with them directly.
QByteArray sha256(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

// Runs one of the outside tools a test needs. An exit code that is not in the success list ends
// the run, because a test could say nothing useful about tavren-publish without the tool's result.
void runTool(const QString& program, const QStringList& arguments, const QList<int>& success = {0})
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // The order matters: the exit code is looked at last, after it is known that the program ended
    // by itself.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit
        || !success.contains(tool.exitCode()))
        qFatal("%s failed: %s", qPrintable(program), tool.readAllStandardError().constData());
}

// The files below a tree that are not IcePatch2's compressed copies or summary.
QStringList servedFiles(const QString& root)
{
    QStringList files;
    // Hidden brings in names that start with a dot, and System brings in broken links and special
    // files, so that an unexpected leftover shows up in a comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(root).relativeFilePath(it.next());
        // The summary is left out by its full relative path, so a file called IcePatch2.sum in a
        // subfolder would still be listed.
        if (!relative.endsWith(QLatin1String(".bz2")) && relative != QLatin1String("IcePatch2.sum"))
            files << relative;
    }
    // QDirIterator promises no order, and callers compare the list with a fixed one or with that
    // of another tree.
    files.sort();
    return files;
}

// The files a release carries for the delta tool, at its top.
const QStringList deltaToolFiles{QStringLiteral("xdelta"), QStringLiteral("libxdelta.so.2"),
                                 QStringLiteral("libedsio.so.0")};

// The system's xdelta and the libraries of its package, as the files a mount
// can be put over.
QStringList systemXdeltaFiles()
{
    const QString xdelta = QStandardPaths::findExecutable(QStringLiteral("xdelta"));
    // Resolving symbolic links gives the real file, so that putting a mount over it hides it under
    // each name that leads to it.
    QStringList files{QFileInfo(xdelta).canonicalFilePath()};
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {xdelta});
    if (!ldd.waitForFinished(30000))
        qFatal("ldd did not finish");
    // A line such as "libxdelta.so.2 => /usr/lib/libxdelta.so.2 (0x...)" splits into the name, the
    // arrow and the path, and the path is taken. simplified() removes the leading tab. Lines
    // without an arrow fall through, and so do libraries like libc, which the release's own copy
    // of the tool still needs from the system.
    for (const QByteArray& line : ldd.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 3 && words[1] == "=>"
            && (words[0].startsWith("libxdelta") || words[0].startsWith("libedsio")))
            files << QFileInfo(QString::fromLocal8Bit(words[2])).canonicalFilePath();
    }
    return files;
}

// Why this machine cannot run a program with the system's xdelta hidden, or
// nothing when it can: that takes a mount namespace of its own (root).
QString xdeltaCannotBeHidden()
{
    // The returned text is handed to QSKIP as the reason, and an empty string means the test can
    // go on.
    if (::geteuid() != 0)
        return QStringLiteral("hiding the system's xdelta takes a mount namespace, which needs root");
    // Being root does not settle it, since a container can forbid new namespaces even then. So a
    // harmless command is tried in one. The check also fails when unshare is not installed.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("unshare -m is not allowed here");
    return {};
}

// Runs a program in a mount namespace of its own in which the system's xdelta
// and its libraries are empty: as on a player's machine without the xdelta
// package. Returns the exit code and what it wrote.
Outcome runWithoutSystemXdelta(const QString& program, const QStringList& arguments)
{
    // Without this a failed mount would go unnoticed, and the program would run with the system's
    // xdelta still in view.
    QStringList script{QStringLiteral("set -e")};
    // A file with /dev/null bound over it reads as empty, so it can be neither run nor loaded as a
    // library. The mounts belong to the new namespace and vanish with it, and the machine's own
    // files are not touched.
    for (const QString& file : systemXdeltaFiles())
        script << QStringLiteral("mount --bind /dev/null '%1'").arg(file);
    // The program and its arguments arrive as positional parameters and are not pasted into the
    // script, so spaces in them need no quoting. With exec the program takes the shell's place,
    // and its exit code is the one that QProcess sees.
    script << QStringLiteral("exec \"$@\"");
    QProcess namespaced;
    // The "sh" after the script text fills $0, so that "$@" begins with the program itself.
    // Without it the program's name would be swallowed and its first argument run instead.
    namespaced.start(QStringLiteral("unshare"),
                     QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script.join(u'\n'),
                                 QStringLiteral("sh"), program}
                         + arguments);
    if (!namespaced.waitForFinished(120000) || namespaced.exitStatus() != QProcess::NormalExit)
        qFatal("the program did not finish in its mount namespace");
    return {namespaced.exitCode(), QString::fromLocal8Bit(namespaced.readAllStandardOutput()),
            QString::fromLocal8Bit(namespaced.readAllStandardError())};
}

// A publisher's key pair made by tavren-publish keygen.
struct KeyPair {
    // This must stay the first member: members are initialised in the order of their declaration,
    // and both paths below are built from it. The directory is deleted with the struct, so the key
    // files live as long as the KeyPair does. It also makes the struct impossible to copy, so it
    // is passed by reference.
    QTemporaryDir dir;
    QString privateKey = dir.filePath(QStringLiteral("publisher.pem"));
    QString publicKey = dir.filePath(QStringLiteral("publisher.pub"));

    KeyPair()
    {
        // By now the paths are set, and the directory is new, so keygen finds no older key to
        // refuse over.
        const Outcome made = publish(
            {QStringLiteral("keygen"), QStringLiteral("--private"), privateKey, QStringLiteral("--public"), publicKey});
        if (made.exitCode != 0)
            qFatal("keygen failed: %s", qPrintable(made.err));
    }
    // The record tavren-publish keeps beside the private key, publisher.pem.releases here, with
    // the last number signed for each channel. A test reads it to see which numbers were used, or
    // overwrites it to damage it.
    QString numbers() const { return privateKey + QStringLiteral(".releases"); }
};

// The arguments of a plain release. The folder comes last, and tests append further options behind
// it. The number is an int, so a test that needs a larger one replaces that element of the list
// with text of its own.
QStringList releaseArguments(const KeyPair& keys, const QString& channel, int number, const QString& folder)
{
    return {QStringLiteral("release"),  QStringLiteral("--key"), keys.privateKey, QStringLiteral("--channel"), channel,
            QStringLiteral("--number"), QString::number(number), folder};
}

// The signed manifest of a tree, checked with the public key file.
ReleaseManifest signedManifest(const QString& tree, const QString& publicKeyFile, const QString& channel)
{
    // The manifest and its signature are read as raw bytes, because the signature holds for
    // exactly those bytes. If it does not fit the key, readSignedManifest() throws a ReleaseError,
    // which nothing here catches, so a test never goes on with unchecked contents.
    return readSignedManifest(readFile(QDir(tree).filePath(QStringLiteral("Release.manifest"))),
                              readFile(QDir(tree).filePath(QStringLiteral("Release.manifest.sig"))),
                              PublicKey::fromPem(readFile(publicKeyFile)), channel, 0);
}

// Turns a thrown ReleaseError into its reason, so that a test can compare it as a string. When
// nothing is thrown, the marker returned differs from each reason expected here, and the
// comparison fails with a readable text. Exceptions of other types pass through.
QString refusal(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ReleaseError& error) {
        return error.reason();
    }
    return QStringLiteral("<accepted>");
}

// Fetches a served tree with the stock IcePatch2 client into a new directory.
void fetch(const PatchServer& server, const QString& into)
{
    // The server's address is given as a property on the command line, so the client needs no
    // configuration file in the directory it fills.
    runTool(
        QStringLiteral("icepatch2client"),
        {QStringLiteral("--IcePatch2Client.Proxy=IcePatch2/server:") + server.endpoint(), QStringLiteral("-t"), into});
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs initTestCase() before the rest.
// A slot with a partner named _data runs once for each row that the partner adds. Each test makes
// its own trees and publisher keys, so none depends on what another left behind.
class TavrenPublishTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keygenWritesAPairThatOnlyItsOwnerCanRead();
    void releaseSignsExactlyTheFilesOfTheTree();
    void releaseNumbersOnlyGoUp();
    void prepatchTreeHoldsADeltaToTheSignedArchive();
    void compressedCopiesAndSummaryAreIcepatch2calcs();
    void deltaToolRunsWithoutTheSystemsXdelta();
    void helpAnswers_data();
    void helpAnswers();
    void refusesBadInput_data();
    void refusesBadInput();

private:
    // Owns the directory of the two key files below, which are removed when the test object goes.
    QTemporaryDir _keys;
    // A valid private key in PEM form, but on the P-256 curve, for the refusal of keys that are
    // not Ed25519.
    QString _ecKey;
    // A key of the right kind that cannot be read without its passphrase. The test never passes
    // that passphrase to tavren-publish.
    QString _encryptedKey;
};

void TavrenPublishTest::initTestCase()
{
    // When this fails, Qt Test runs none of the tests, so they never see empty key paths.
    QVERIFY(_keys.isValid());
    _ecKey = _keys.filePath(QStringLiteral("ec.pem"));
    _encryptedKey = _keys.filePath(QStringLiteral("encrypted.pem"));
    runTool(QStringLiteral("openssl"),
            {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), _ecKey});
    runTool(QStringLiteral("openssl"),
            {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
             QStringLiteral("-aes-256-cbc"), QStringLiteral("-pass"), QStringLiteral("pass:secret"),
             QStringLiteral("-out"), _encryptedKey});
}

void TavrenPublishTest::keygenWritesAPairThatOnlyItsOwnerCanRead()
{
    // A KeyPair would hide the output of keygen, which is part of what is checked here, so the
    // command is run directly.
    QTemporaryDir dir;
    const QString privateKey = dir.filePath(QStringLiteral("key.pem"));
    const QString publicKey = dir.filePath(QStringLiteral("key.pub"));
    const Outcome made = publish(
        {QStringLiteral("keygen"), QStringLiteral("--private"), privateKey, QStringLiteral("--public"), publicKey});
    QVERIFY2(made.exitCode == 0, qPrintable(describe(made)));

    // Qt reports the owner's rights and those of the user who asks separately, and both are set
    // here because the same user made the file. Any right for the group or for others would make
    // the values differ, so this amounts to mode 0600.
    QCOMPARE(QFile::permissions(privateKey),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QByteArray privatePem = readFile(privateKey);
    const SigningKey key = SigningKey::fromPem(privatePem);
    const QString hex = PublicKey::fromPem(readFile(publicKey)).hex();
    // The public key derived from the private file must be the one in the public file, which shows
    // that the two belong together.
    QCOMPARE(key.publicKey().hex(), hex);
    QVERIFY2(made.out.contains(QStringLiteral("Public key for the launcher's build: ") + hex), qPrintable(made.out));
    // Nothing of the private key reaches the output.
    const QByteArray secret = privatePem.split('\n').at(1);
    // The first line of a PEM file is its BEGIN header, so the second is the first line of key
    // data. It must not be empty, because contains() finds an empty string in any text and the
    // checks below would then fail for a misleading reason.
    QVERIFY(!secret.isEmpty());
    QVERIFY(!(made.out + made.err).contains(QString::fromLatin1(secret)));
    QVERIFY(!(made.out + made.err).contains(QLatin1String("PRIVATE")));

    // Either file prints the public key the build takes.
    for (const QString& file : {privateKey, publicKey}) {
        const Outcome printed = publish({QStringLiteral("public-key"), file});
        // The whole output is compared: the hexadecimal key and a newline, with no label around
        // it. When the private file is given, it is still the public key that comes out.
        QCOMPARE(printed.out, hex + u'\n');
        QVERIFY(!printed.out.contains(QString::fromLatin1(secret)));
    }

    // A second keygen never replaces the key, not even half of the pair.
    const QString otherPublic = dir.filePath(QStringLiteral("other.pub"));
    // The private key's path is taken while the public one is free. A keygen that wrote the public
    // file before looking at the other would leave a public key that matches nothing.
    const Outcome again = publish(
        {QStringLiteral("keygen"), QStringLiteral("--private"), privateKey, QStringLiteral("--public"), otherPublic});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("exists already")), qPrintable(again.err));
    QCOMPARE(readFile(privateKey), privatePem);
    QVERIFY(!QFile::exists(otherPublic));
    // The pair and nothing else, so no temporary file, hidden or not, stays behind from either
    // run.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The manifest lists every directory and file of the tree with its size,
// executable flag and SHA-256, and nothing else: not the manifest, its
// signature or what icepatch2calc left from an earlier release in the same
// folder. It is signed by the key, and a changed byte or another key fails.
void TavrenPublishTest::releaseSignsExactlyTheFilesOfTheTree()
{
    // The entries cover an empty file, a name with a space, one outside ASCII, a dot file and
    // binary data. The map keeps its keys sorted, which the comparison of names further down
    // relies on.
    const QMap<QString, QByteArray> files{
        {QStringLiteral("tavrennews.rtf"), "{\\rtf1 news}"},
        {QStringLiteral("License.rtf"), "{\\rtf1 licence}"},
        {QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"), "MZ client VERSION=2"},
        {QStringLiteral("Code/Gameclient/win32/GameClient/client.cfg"), ""},
        {QStringLiteral("Docs/read me.txt"), "spaces"},
        {QStringLiteral("Docs/\u00e4nderungen.txt"), "umlaut"},
        {QStringLiteral(".hidden"), "dot file"},
        {archivePath, randomBytes(1, 200000)},
        {versionPath, "2\n"},
    };
    const QString executable = QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe");
    ServerTree tree;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        tree.write(it.key(), it.value());
    const QString executablePath = QDir(tree.path()).filePath(executable);
    // The owner's right to execute is set on this one file, so the flag in the manifest has to
    // come from the file's mode. An ending like .exe would not do, and the other files must come
    // out without the flag.
    QVERIFY(QFile::setPermissions(executablePath, QFile::permissions(executablePath) | QFileDevice::ExeOwner));
    // No file lies below this folder, so it can reach the manifest only through the list of
    // directories.
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("Saves/empty")));
    // The order counts in the comparison: parents stand before their children, and capitals before
    // small letters, so "q" follows "Saves". The root of the tree has no entry.
    const QStringList directories{QStringLiteral("Code"),
                                  QStringLiteral("Code/Gameclient"),
                                  QStringLiteral("Code/Gameclient/win32"),
                                  QStringLiteral("Code/Gameclient/win32/GameClient"),
                                  QStringLiteral("Code/Gameclient/win32/GameClient/Binary"),
                                  QStringLiteral("Docs"),
                                  QStringLiteral("Saves"),
                                  QStringLiteral("Saves/empty"),
                                  QStringLiteral("q"),
                                  QStringLiteral("q/PublicRelease")};
    KeyPair keys;

    // The second round works in the folder as the first one left it, with a manifest, a signature,
    // compressed copies, a summary and the delta tool in place. It must still count and list the
    // same files.
    for (int number : {1, 2}) {
        const Outcome released = publish(releaseArguments(keys, publicRelease, number, tree.path()));
        QVERIFY2(released.exitCode == 0, qPrintable(describe(released)));
        // Nine files from the map and the three of the delta tool make 12.
        QVERIFY2(released.out.contains(QStringLiteral("Signed release %1 of \"Public Release\": 12 files").arg(number)),
                 qPrintable(released.out));

        // The tree's files, and the delta tool the release carries.
        QMap<QString, QByteArray> expected = files;
        // tavren-publish put these files into the tree itself, so their contents are taken from
        // there. The loop below then shows that the manifest describes them as they lie on the
        // disk.
        for (const QString& name : deltaToolFiles)
            expected.insert(name, readFile(QDir(tree.path()).filePath(name)));
        const ReleaseManifest manifest = signedManifest(tree.path(), keys.publicKey, publicRelease);
        QCOMPARE(manifest.release, qint64(number));
        QCOMPARE(manifest.directories, directories);
        QStringList listed;
        for (const ReleaseFile& file : manifest.files) {
            // Of the delta tool's files the program alone carries the flag. Its two libraries are
            // loaded and not run.
            QCOMPARE(file.executable, file.path == executable || file.path == QLatin1String("xdelta"));
            // A path that is not expected yields an empty value here. If that happened to match an
            // empty file, the comparison of all names after the loop would still catch it.
            QCOMPARE(file.size, qint64(expected.value(file.path).size()));
            QCOMPARE(file.sha256, sha256(expected.value(file.path)));
            listed << file.path;
        }
        listed.sort();
        // keys() comes sorted from the map, so both sides are in the same order. A missing, an
        // extra and a doubled entry all make the lists differ.
        QCOMPARE(listed, expected.keys());
        // No previous archive was given, so there is nothing to make a delta from.
        QVERIFY(manifest.deltas.empty());
    }
    // icepatch2calc ran over the tree with the manifest in it.
    const QByteArray summary = readFile(QDir(tree.path()).filePath(QStringLiteral("IcePatch2.sum")));
    // The newline before and the tab after the name pin down a whole entry. Without the tab, the
    // line of Release.manifest.sig would satisfy the search for Release.manifest as well.
    QVERIFY(summary.contains("\nRelease.manifest\t"));
    QVERIFY(summary.contains("\nRelease.manifest.sig\t"));

    const QString manifestFile = QDir(tree.path()).filePath(QStringLiteral("Release.manifest"));
    const QByteArray text = readFile(manifestFile);
    const QByteArray signature = readFile(manifestFile + QStringLiteral(".sig"));
    const PublicKey publisher = PublicKey::fromPem(readFile(keys.publicKey));
    QByteArray tampered = text;
    // The tree now holds release 2, the last one of the loop. One digit changes and the length
    // stays, so it is the signature that has to notice. If the text were not found, nothing would
    // change, and the refusal would come back as "<accepted>".
    tampered.replace("release 2", "release 3");
    QCOMPARE(refusal([&] { readSignedManifest(tampered, signature, publisher, publicRelease, 0); }),
             QStringLiteral("the release manifest is not signed by the publisher"));
    KeyPair stranger;
    // This time the text and signature are untouched and the key is a sound one, but it belongs to
    // another pair.
    QCOMPARE(refusal([&] {
                 readSignedManifest(text, signature, PublicKey::fromPem(readFile(stranger.publicKey)), publicRelease,
                                    0);
             }),
             QStringLiteral("the release manifest is not signed by the publisher"));
}

// Each channel's numbers rise with every release signed by a key; a refused
// release leaves the folder as it was.
void TavrenPublishTest::releaseNumbersOnlyGoUp()
{
    ServerTree tree;
    tree.write(QStringLiteral("tavrennews.rtf"), "news");
    KeyPair keys;
    const QString manifestFile = QDir(tree.path()).filePath(QStringLiteral("Release.manifest"));
    const QString testing = QStringLiteral("Internal Testing");

    // The first number need not be 1. With no record yet the count starts from 0, and a step of 5
    // is small enough to need no extra option.
    QCOMPARE(publish(releaseArguments(keys, publicRelease, 5, tree.path())).exitCode, 0);
    const QByteArray fifth = readFile(manifestFile);
    // The same number again and a lower one: both must be refused, so "above" excludes equality.
    for (int number : {5, 4}) {
        const Outcome refused = publish(releaseArguments(keys, publicRelease, number, tree.path()));
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(
            refused.err.contains(
                QStringLiteral("release %1 of \"Public Release\" is not above 5, the last one signed").arg(number)),
            qPrintable(refused.err));
        // The bytes of the manifest are compared, since one written again with the same number
        // might not stand out otherwise.
        QCOMPARE(readFile(manifestFile), fifth);
    }
    // The other channel may start at 1 although the first has reached 5, because each has its own
    // count. Both use one folder here, so this manifest takes the place of the earlier one.
    QCOMPARE(publish(releaseArguments(keys, testing, 1, tree.path())).exitCode, 0);
    QCOMPARE(signedManifest(tree.path(), keys.publicKey, testing).release, qint64(1));
    QCOMPARE(publish(releaseArguments(keys, publicRelease, 6, tree.path())).exitCode, 0);
    // One line for each channel, with the number, a space and the name. The 6 has replaced the 5,
    // and the refused attempts left no trace.
    QCOMPARE(readFile(keys.numbers()), QByteArray("1 Internal Testing\n6 Public Release\n"));

    // A step of more than 1,000,000 is taken only when asked for, up to the
    // highest number a manifest holds; nothing can follow that one.
    QCOMPARE(publish(releaseArguments(keys, testing, 1000001, tree.path())).exitCode, 0);
    // The release just made went from 1 to 1000001, a step of exactly 1,000,000, which is still
    // allowed without the option. The number here is 2^63 - 1, the largest that a qint64 holds.
    const QString highest = QStringLiteral("9223372036854775807");
    QStringList jump = releaseArguments(keys, testing, 1, tree.path());
    // releaseArguments() takes an int, which cannot hold this number, so the list is made with 1
    // and that element is exchanged. indexOf() compares whole elements, so a digit 1 within a path
    // is not hit.
    jump[jump.indexOf(QStringLiteral("1"))] = highest;
    const Outcome refusedJump = publish(jump);
    QCOMPARE(refusedJump.exitCode, 1);
    // The distance is 9223372036854775807 - 1000001 = 9223372036853775806.
    QVERIFY2(refusedJump.err.contains(QStringLiteral("lies 9223372036853775806 above 1000001")),
             qPrintable(refusedJump.err));
    // The refused attempt left the manifest at the earlier release.
    QCOMPARE(signedManifest(tree.path(), keys.publicKey, testing).release, qint64(1000001));
    // The operator appends to jump itself, so the option stays in the list for the attempt at the
    // end of this block.
    const Outcome jumped = publish(jump << QStringLiteral("--allow-jump"));
    QVERIFY2(jumped.exitCode == 0, qPrintable(describe(jumped)));
    QCOMPARE(signedManifest(tree.path(), keys.publicKey, testing).release, std::numeric_limits<qint64>::max());
    // The same command once more, option included. The number now equals the last one signed, and
    // --allow-jump does not lift that rule.
    QCOMPARE(publish(jump).exitCode, 1);

    // Another key keeps numbers of its own.
    KeyPair other;
    // The folder is the same and the first key has reached 6 on this channel, yet 1 is accepted,
    // because the record lies beside the private key and not in the release folder.
    QCOMPARE(publish(releaseArguments(other, publicRelease, 1, tree.path())).exitCode, 0);

    // A damaged record is never taken for "nothing signed yet".
    writeFile(keys.numbers(), "6 Public Release\nsix Internal Testing\n");
    // Release 7 would be in order after the 6 on the first line, which belongs to this channel and
    // is well formed. It is refused because of the other channel's line, so the record is taken
    // whole or not at all.
    const Outcome damaged = publish(releaseArguments(keys, publicRelease, 7, tree.path()));
    QCOMPARE(damaged.exitCode, 1);
    QVERIFY2(damaged.err.contains(QStringLiteral(".releases, line 2, is not")), qPrintable(damaged.err));
}

// The prepatch tree holds the delta named after the previous asset version,
// which the real xdelta turns into exactly the archive the manifest lists,
// and the same signed manifest; icepatch2server serves both trees.
void TavrenPublishTest::prepatchTreeHoldsADeltaToTheSignedArchive()
{
    QTemporaryDir previous;
    const QByteArray oldArchive = randomBytes(7, 300000);
    QByteArray newArchive = oldArchive;
    // Two blocks of 4096 bytes change in place and 5000 bytes are added at the end. The new
    // archive has 305000 bytes, of which 13192 are not in the old one.
    newArchive.replace(1000, 4096, randomBytes(8, 4096));
    newArchive.replace(200000, 4096, randomBytes(9, 4096));
    newArchive += randomBytes(10, 5000);
    // The old archive lies in a directory of its own without an assets.ver beside it, which is the
    // case the message checked below is about.
    const QString oldArchiveFile = previous.filePath(QStringLiteral("assets.q"));
    writeFile(oldArchiveFile, oldArchive);

    ServerTree release;
    release.write(QStringLiteral("tavrennews.rtf"), "news of release 2");
    release.write(archivePath, newArchive);
    release.write(versionPath, "2\n");
    ServerTree prepatch;
    KeyPair keys;
    QStringList arguments = releaseArguments(keys, publicRelease, 2, release.path());
    arguments << QStringLiteral("--previous-archive") << oldArchiveFile << QStringLiteral("--previous-version")
              << QStringLiteral("1") << QStringLiteral("--prepatch") << prepatch.path();
    const Outcome released = publish(arguments);
    QVERIFY2(released.exitCode == 0, qPrintable(describe(released)));
    // Without a version file beside the previous archive, the version given is
    // taken as it is, and the publisher is told so.
    QVERIFY2(released.out.contains(QStringLiteral("its version is taken as given, 1")), qPrintable(released.out));

    // The name carries the version the delta starts from, 1, and not the 2 it leads to, because an
    // installation looks for the delta by the version it has.
    const QString delta = QStringLiteral("q/PublicRelease/assets_1.delta");
    // servedFiles() sorts by character code, so the capital R comes before q. The full list also
    // shows that neither the archive nor other files of the release were copied into the prepatch
    // tree.
    QCOMPARE(servedFiles(prepatch.path()),
             QStringList({QStringLiteral("Release.manifest"), QStringLiteral("Release.manifest.sig"), delta}));
    // Equal bytes mean that one signature serves both trees, and that the manifest in either one
    // describes the delta and the finished archive.
    for (const QString& name : {QStringLiteral("Release.manifest"), QStringLiteral("Release.manifest.sig")})
        QCOMPARE(readFile(QDir(prepatch.path()).filePath(name)), readFile(QDir(release.path()).filePath(name)));

    const ReleaseManifest manifest = signedManifest(prepatch.path(), keys.publicKey, publicRelease);
    const QByteArray deltaBytes = readFile(QDir(prepatch.path()).filePath(delta));
    // From here on the entry is checked against the file itself: name, size and hash must fit the
    // delta that lies in the tree.
    QCOMPARE(manifest.deltas.size(), std::size_t(1));
    QCOMPARE(manifest.deltas[0].fromVersion, QStringLiteral("1"));
    QCOMPARE(manifest.deltas[0].path(), delta);
    QCOMPARE(manifest.deltas[0].size, qint64(deltaBytes.size()));
    QCOMPARE(manifest.deltas[0].sha256, sha256(deltaBytes));
    // The 13192 new bytes are random and cannot shrink much, so the delta has to be about that
    // large. The limit leaves room for overhead but lies far below the 305000 bytes of a delta
    // that found nothing in common.
    QVERIFY2(deltaBytes.size() < 50000, qPrintable(QString::number(deltaBytes.size())));

    // As the launcher applies it.
    QTemporaryDir applied;
    const QString result = applied.filePath(QStringLiteral("assets.q.new"));
    runTool(QStringLiteral("xdelta"),
            {QStringLiteral("patch"), QStringLiteral("-m"), QStringLiteral("64M"),
             QDir(prepatch.path()).filePath(delta), oldArchiveFile, result});
    // Compared with the hash in the signed manifest first, which is what an installation can
    // check, and then with the bytes the test started from.
    QCOMPARE(sha256(readFile(result)), manifest.file(archivePath)->sha256);
    QCOMPARE(readFile(result), newArchive);

    // Server and target directory belong to one round of the loop, so the first server is gone
    // before the second tree is served.
    for (const ServerTree* tree : {&release, &prepatch}) {
        const PatchServer server(*tree);
        QTemporaryDir fetched;
        fetch(server, fetched.path());
        // An empty string means that no difference was found. The list of names is compared as
        // well, so a file missing on one side shows up by name.
        QCOMPARE(treeDifference(tree->path(), fetched.path()), QString());
        QCOMPARE(servedFiles(fetched.path()), servedFiles(tree->path()));
    }
}

// Every compressed copy and the summary are byte for byte what icepatch2calc
// makes of the same tree on its own: blocks of incompressible data, runs of
// one byte at and around the lengths where bzip2's first stage splits them,
// long runs that span blocks, text, an empty and a one-byte file, an
// executable, names that the summary escapes. A stale copy left from an
// earlier release, newer than its file, is made again, where icepatch2calc
// would keep it.
void TavrenPublishTest::compressedCopiesAndSummaryAreIcepatch2calcs()
{
    ServerTree tree;
    QByteArray runs;
    QRandomGenerator generator(11);
    for (int i = 0; i < 40000; ++i) {
        // The first stage of bzip2 writes a run of 4 to 255 equal bytes as four of them and a
        // count, so 3 and 4 differ in kind, and 256 has to be split into 255 and 1. With four byte
        // values to choose from, neighbouring runs are sometimes of the same byte and join into a
        // longer one.
        static const int lengths[] = {1, 2, 3, 4, 5, 254, 255, 256, 257, 600};
        runs += QByteArray(lengths[generator.bounded(10)], char(generator.bounded(4)));
    }
    QByteArray text;
    for (int i = 0; i < 60000; ++i)
        text += "line " + QByteArray::number(i) + " of the news\n";
    // A bzip2 block holds at most 900,000 bytes, so this file needs more than one at any
    // compression level.
    tree.write(archivePath, randomBytes(3, 1500000));
    tree.write(versionPath, "7\n");
    tree.write(QStringLiteral("runs.dat"), runs);
    // These are 28,311,552 zeros. The first stage turns each 255 of them into 5 bytes, which
    // leaves about 555,000, so it takes a file this long to put much into a block from a single
    // run.
    tree.write(QStringLiteral("zeros.dat"), QByteArray(27 << 20, '\0'));
    tree.write(QStringLiteral("Docs/text.txt"), text);
    tree.write(QStringLiteral("Docs/empty.txt"), "");
    tree.write(QStringLiteral("Docs/one.txt"), "x");
    tree.write(QStringLiteral("Docs/\u00e4 'quoted' \"name\".txt"), "escaped");
    tree.write(QStringLiteral("run.sh"), "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(QDir(tree.path()).filePath(QStringLiteral("run.sh")),
                                  QFile::permissions(QDir(tree.path()).filePath(QStringLiteral("run.sh")))
                                      | QFileDevice::ExeOwner));
    tree.write(QStringLiteral("Docs/one.txt.bz2"), "a copy of another release's file");
    const QString stale = QDir(tree.path()).filePath(QStringLiteral("Docs/one.txt.bz2"));
    // setFileTime() works on an open file. Opening it for reading and writing keeps the contents,
    // where opening it for writing alone would empty it. The time lies an hour ahead, so the copy
    // counts as newer than its file however long the test takes.
    QFile staleFile(stale);
    QVERIFY(staleFile.open(QIODevice::ReadWrite));
    QVERIFY(staleFile.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    staleFile.close();

    KeyPair keys;
    const Outcome released = publish(releaseArguments(keys, publicRelease, 1, tree.path()));
    QVERIFY2(released.exitCode == 0, qPrintable(describe(released)));

    // The same tree with none of the copies, compressed by icepatch2calc alone.
    QTemporaryDir reference;
    // The copying happens after the release, so the reference also gets the manifest, the
    // signature and the delta tool, which belong in the summary. No folder of this tree is empty,
    // so going through the files alone brings over each directory too.
    QDirIterator files(tree.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(tree.path()).relativeFilePath(path);
        if (relative.endsWith(QLatin1String(".bz2")) || relative == QLatin1String("IcePatch2.sum"))
            continue;
        // QFile::copy() does not create missing folders, so the parent is made first.
        QVERIFY(QDir().mkpath(QFileInfo(reference.filePath(relative)).path()));
        QVERIFY(QFile::copy(path, reference.filePath(relative)));
    }
    runTool(QStringLiteral("icepatch2calc"), {QStringLiteral("-z"), reference.path()});

    // Lists the compressed copies below a root, sorted, so that the two trees can be compared name
    // by name.
    auto copies = [](const QString& root) {
        QStringList found;
        QDirIterator it(root, {QStringLiteral("*.bz2")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(root).relativeFilePath(it.next());
        found.sort();
        return found;
    };
    const QStringList made = copies(tree.path());
    QCOMPARE(made, copies(reference.path()));
    // Two lists that are both empty would be equal too, so one copy that must exist is asked for
    // by name. The next line shows that an empty file gets no copy.
    QVERIFY(made.contains(QStringLiteral("zeros.dat.bz2")));
    QVERIFY(!made.contains(QStringLiteral("Docs/empty.txt.bz2")));
    // The bytes are compared inside QVERIFY2 so that a failure names the file. The names come from
    // the released tree, and the comparison of lists before has shown that the reference has the
    // same ones.
    for (const QString& copy : made)
        QVERIFY2(readFile(QDir(tree.path()).filePath(copy)) == readFile(reference.filePath(copy)), qPrintable(copy));
    // The summaries must agree to the byte, which covers the escaped names, the order of the
    // entries and the executable flag of run.sh.
    QCOMPARE(readFile(QDir(tree.path()).filePath(QStringLiteral("IcePatch2.sum"))),
             readFile(reference.filePath(QStringLiteral("IcePatch2.sum"))));
}

// The release carries xdelta and the libraries of its package, which find
// each other through their RUNPATH: the copy applies a delta in a mount
// namespace where the system's xdelta and those libraries are empty. A tool
// named with --delta-tool is carried the same way.
void TavrenPublishTest::deltaToolRunsWithoutTheSystemsXdelta()
{
    QTemporaryDir previous;
    const QByteArray oldArchive = randomBytes(21, 200000);
    QByteArray newArchive = oldArchive;
    newArchive.replace(5000, 100, randomBytes(22, 100));
    // Archive and version file lie side by side here, and the version in the file, 1, is the one
    // given with --previous-version. A different one would be refused.
    writeFile(previous.filePath(QStringLiteral("q/PublicRelease/assets.q")), oldArchive);
    writeFile(previous.filePath(QStringLiteral("q/PublicRelease/assets.ver")), "1\n");
    ServerTree release;
    release.write(archivePath, newArchive);
    release.write(versionPath, "2\n");
    ServerTree prepatch;
    QTemporaryDir tools;
    // The tool is given under another name on purpose: in the release it must still be called
    // xdelta, and the message must name this file as its origin.
    const QString namedTool = tools.filePath(QStringLiteral("my-xdelta"));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("xdelta")), namedTool));
    KeyPair keys;
    QStringList arguments = releaseArguments(keys, publicRelease, 2, release.path());
    arguments << QStringLiteral("--delta-tool") << namedTool << QStringLiteral("--previous-archive")
              << previous.filePath(QStringLiteral("q/PublicRelease/assets.q")) << QStringLiteral("--previous-version")
              << QStringLiteral("1") << QStringLiteral("--prepatch") << prepatch.path();
    const Outcome released = publish(arguments);
    QVERIFY2(released.exitCode == 0, qPrintable(describe(released)));
    QVERIFY2(
        released.out.contains(QStringLiteral("Delta tool: xdelta, libxdelta.so.2, libedsio.so.0 (from ") + namedTool),
        qPrintable(released.out));
    // The manifest is checked for the tool's files too, because a file that is not listed there
    // would not be covered by the signature.
    const ReleaseManifest manifest = signedManifest(release.path(), keys.publicKey, publicRelease);
    for (const QString& name : deltaToolFiles) {
        const ReleaseFile* listed = manifest.file(name);
        QVERIFY2(listed, qPrintable(name));
        QCOMPARE(listed->executable, name == QLatin1String("xdelta"));
    }
    QVERIFY(QFileInfo(QDir(release.path()).filePath(QStringLiteral("xdelta"))).isExecutable());

    // Released again into the same folder, the files already there are kept.
    const QString again = QStringLiteral("3");
    // The first element equal to "2" is the value after --number, so the number becomes 3 and the
    // rest of the list stays as it was.
    arguments[arguments.indexOf(QStringLiteral("2"))] = again;
    // The list is cut before the options for the delta, so --delta-tool stays. The prepatch folder
    // is no longer empty and would be refused if it were given again.
    arguments = arguments.mid(0, arguments.indexOf(QStringLiteral("--previous-archive")));
    QCOMPARE(publish(arguments).exitCode, 0);

    // All that needs no special rights has been checked by now, so a skip here loses just the part
    // that runs in the namespace.
    const QString cannot = xdeltaCannotBeHidden();
    if (!cannot.isEmpty())
        QSKIP(qPrintable(cannot));
    QTemporaryDir player;
    writeFile(player.filePath(QStringLiteral("assets.q")), oldArchive);
    const QString tool = QDir(release.path()).filePath(QStringLiteral("xdelta"));
    const Outcome hidden =
        runWithoutSystemXdelta(QStandardPaths::findExecutable(QStringLiteral("xdelta")), {QStringLiteral("patch")});
    QVERIFY2(hidden.exitCode != 0, "the system's xdelta still runs in the namespace");
    // The tool is the one in the release folder, after the second release into it. It applies the
    // delta made by the first, and since the system's copies are hidden, the libraries it loads
    // have to be the ones beside it.
    const Outcome applied = runWithoutSystemXdelta(
        tool,
        {QStringLiteral("patch"), QStringLiteral("-m"), QStringLiteral("64M"),
         QDir(prepatch.path()).filePath(QStringLiteral("q/PublicRelease/assets_1.delta")),
         player.filePath(QStringLiteral("assets.q")), player.filePath(QStringLiteral("assets.q.new"))});
    QVERIFY2(applied.exitCode == 0, qPrintable(describe(applied)));
    QCOMPARE(readFile(player.filePath(QStringLiteral("assets.q.new"))), newArchive);
}

void TavrenPublishTest::helpAnswers_data()
{
    // The arguments of a row are one string with a bar between them, because a bar appears in none
    // of them, while a space could.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("answer");
    QTest::newRow("help") << "help"
                          << "Usage: tavren-publish <command>";
    QTest::newRow("--help") << "--help"
                            << "Usage: tavren-publish <command>";
    QTest::newRow("--version") << "--version"
                               << "tavren-publish 1";
    QTest::newRow("keygen --help") << "keygen|--help"
                                   << "TAVREN_PUBLISHER_KEY";
    QTest::newRow("public-key --help") << "public-key|--help"
                                       << "Usage: tavren-publish public-key";
    QTest::newRow("release --help") << "release|--help"
                                    << "--previous-version";
    // The options before -h are incomplete and name a key that does not exist. Help still has to
    // win over the complaints they would cause.
    QTest::newRow("release -h amid options") << "release|--key|x|-h"
                                             << "Usage: tavren-publish release";
    QTest::newRow("help release") << "help|release"
                                  << "--allow-jump";
}

// Asked for help, each command answers on the standard output with exit code
// 0, and does nothing else.
void TavrenPublishTest::helpAnswers()
{
    QFETCH(QString, arguments);
    QFETCH(QString, answer);
    const Outcome answered = publish(arguments.split(u'|'));
    QCOMPARE(answered.exitCode, 0);
    QVERIFY2(answered.out.contains(answer), qPrintable(describe(answered)));
    // The answer goes to one stream alone, so a pipe or a pager receives the full text and nothing
    // is reported as an error.
    QCOMPARE(answered.err, QString());
}

void TavrenPublishTest::refusesBadInput_data()
{
    // Arguments name the fixture's places: {release} a release folder with an
    // asset archive of version 2, {bare} one without a version file, {linked}
    // one with a symbolic link, {foreign} one that holds another program as
    // xdelta, {file} a plain file, {missing} nothing, {key} and {pub} the
    // publisher's key pair, {ec} and {encrypted} other keys, {old} a previous
    // archive without a version file, {previous} one of version 1 beside its
    // assets.ver, {prepatch} a new prepatch folder, {full} a folder that holds
    // a file.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("path"); // "" the real one, "none", "calc only"
    // The rows expect 2 for a mistake in the command line itself, and 1 where the arguments are
    // well formed but a key, file, folder, record or tool stands in the way.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // These pieces are joined as plain text. The first three end in a bar and wait for the next
    // argument, while the one for the delta starts with a bar because it is put behind a folder or
    // an option.
    const QString sign = QStringLiteral("release|--channel|Public Release|--number|1|");
    const QString signWithKey = sign + QStringLiteral("--key|{key}|");
    const QString numbered = QStringLiteral("release|--key|{key}|--channel|Public Release|{release}|--number|");
    const QString delta = QStringLiteral("|--previous-archive|{old}|--previous-version|1|--prepatch|{prepatch}");
    const QString wholeNumber = QStringLiteral("--number takes a whole number above 0, written without sign");

    // An empty string stands for no arguments at all, since empty parts are dropped when the row
    // is split.
    QTest::newRow("no command") << QString() << QString() << 2 << QStringLiteral("Usage:");
    QTest::newRow("unknown command") << QStringLiteral("sign|{release}") << QString() << 2 << QStringLiteral("Usage:");
    QTest::newRow("keygen without --public") << QStringLiteral("keygen|--private|{missing}") << QString() << 2
                                             << QStringLiteral("keygen takes --private <file> and --public <file>");
    QTest::newRow("keygen into one file")
        << QStringLiteral("keygen|--private|{missing}|--public|{missing}") << QString() << 2
        << QStringLiteral("the private and the public key need two files");
    QTest::newRow("public-key of a file that holds no key")
        << QStringLiteral("public-key|{file}") << QString() << 1
        << QStringLiteral("cannot use the key {file}: it is not a PEM key file");

    QTest::newRow("missing folder") << signWithKey + "{missing}" << QString() << 1
                                    << QStringLiteral("the release folder {missing} does not exist");
    QTest::newRow("folder is a file") << signWithKey + "{file}" << QString() << 1
                                      << QStringLiteral("the release folder {file} is not a directory");
    QTest::newRow("two folders") << signWithKey + "{release}|{bare}" << QString() << 2
                                 << QStringLiteral("release takes one release folder");
    QTest::newRow("no key") << sign + "{release}" << QString() << 2 << QStringLiteral("release needs --key");
    QTest::newRow("missing key") << sign + "--key|{missing}|{release}" << QString() << 1
                                 << QStringLiteral("the private key {missing} does not exist");
    // The release folder stands in for the key: it exists, so it is not reported as missing, but a
    // directory cannot be read as a file.
    QTest::newRow("unreadable key") << sign + "--key|{release}|{bare}" << QString() << 1
                                    << QStringLiteral("cannot read {release}");
    QTest::newRow("public key given")
        << sign + "--key|{pub}|{release}" << QString() << 1
        << QStringLiteral("cannot use the private key {pub}: it holds the public key; --key takes the private key");
    QTest::newRow("key of another kind") << sign + "--key|{ec}|{release}" << QString() << 1
                                         << QStringLiteral("the private key is not an Ed25519 key");
    // publish() gives the program no terminal, so it cannot ask for the passphrase and has to give
    // up. The newline is part of the expected text, so the line must end right after the reason.
    QTest::newRow("encrypted key, no terminal")
        << sign + "--key|{encrypted}|{release}" << QString() << 1
        << QStringLiteral("cannot use the private key {encrypted}: the key is encrypted, and no passphrase or a "
                          "wrong one was given\n");
    QTest::newRow("unknown channel") << QStringLiteral("release|--key|{key}|--channel|public|--number|1|{release}")
                                     << QString() << 2 << QStringLiteral("--channel is one of \"Public Release\"");
    QTest::newRow("number 0") << numbered + "0" << QString() << 2 << wholeNumber;
    QTest::newRow("number -3") << numbered + "-3" << QString() << 2 << wholeNumber;
    QTest::newRow("number 1.5") << numbered + "1.5" << QString() << 2 << wholeNumber;
    QTest::newRow("number 042") << numbered + "042" << QString() << 2 << wholeNumber;
    QTest::newRow("number +42") << numbered + "+42" << QString() << 2 << wholeNumber;
    // This is 2^63, one more than the highest number a release can have. The message differs from
    // that of the rows above, since the text is a proper whole number.
    QTest::newRow("number above 2^63 - 1")
        << numbered + "9223372036854775808" << QString() << 2
        << QStringLiteral("--number 9223372036854775808 is above 9223372036854775807, the highest");
    // With no record the last number counts as 0, so the step is 1000001, one more than is allowed
    // without --allow-jump.
    QTest::newRow("first number far above nothing")
        << numbered + "1000001" << QString() << 1
        << QStringLiteral("release 1000001 of \"Public Release\" lies 1000001 above 0, the last one signed with this "
                          "key; launchers that install it never take a lower number again");
    // The file at that place is a true copy of the publisher's key, so the key itself gives no
    // cause for refusal and its location must.
    QTest::newRow("key inside the release") << sign + "--key|{release}/key.pem|{release}" << QString() << 1
                                            << QStringLiteral("the private key {release}/key.pem lies in a folder "
                                                              "that would be served");
    // The link points to a regular file in the same folder and is refused all the same.
    QTest::newRow("symbolic link in the release")
        << signWithKey + "{linked}" << QString() << 1 << QStringLiteral("{linked}/news.rtf is a symbolic link");
    QTest::newRow("no icepatch2calc") << signWithKey + "{release}" << QStringLiteral("none") << 1
                                      << QStringLiteral("icepatch2calc was not found on the search path");

    // The expected text stops before the path of the system's xdelta, which differs from machine
    // to machine.
    QTest::newRow("another program as xdelta in the release")
        << signWithKey + "{foreign}" << QString() << 1
        << QStringLiteral("the release folder already holds {foreign}/xdelta, which is not the delta tool's file "
                          "made from ");
    QTest::newRow("no xdelta") << signWithKey + "{release}" << QStringLiteral("calc only") << 1
                               << QStringLiteral("xdelta was not found on the search path");
    QTest::newRow("named delta tool missing") << signWithKey + "{release}|--delta-tool|{missing}" << QString() << 1
                                              << QStringLiteral("the delta tool {missing} does not exist");
    QTest::newRow("named delta tool is no program")
        << signWithKey + "{release}|--delta-tool|{file}" << QString() << 1
        << QStringLiteral("the delta tool {file} is not a Linux program (ELF)");
    // A launcher needs the tool to apply a delta, so the two options contradict each other and the
    // mistake is in the command line.
    QTest::newRow("a delta without the delta tool") << signWithKey + "{release}|--no-delta-tool"
            + delta << QString() << 2 << QStringLiteral("a release with a delta carries the delta tool");

    QTest::newRow("half the delta options")
        << signWithKey + "{release}|--prepatch|{prepatch}" << QString() << 2
        << QStringLiteral("a delta needs --previous-archive, --previous-version and --prepatch");
    QTest::newRow("previous archive missing")
        << signWithKey + "{release}|--previous-archive|{missing}|--previous-version|1|--prepatch|{prepatch}"
        << QString() << 1 << QStringLiteral("the previous archive {missing} does not exist");
    QTest::newRow("previous version with a slash")
        << signWithKey + "{release}|--previous-archive|{old}|--previous-version|1/2|--prepatch|{prepatch}" << QString()
        << 2 << QStringLiteral("--previous-version \"1/2\": the version holds a slash");
    // The assets.ver beside this archive says 1. A delta made from version 1 but named for version
    // 3 would be fetched by installations it does not fit.
    QTest::newRow("previous version not the previous archive's")
        << signWithKey + "{release}|--previous-archive|{previous}|--previous-version|3|--prepatch|{prepatch}"
        << QString() << 1
        << QStringLiteral("--previous-version is 3, but {previous-version} says 1: the delta would be named for "
                          "installations of version 3");
    // The archive is not the release's and has no version file beside it, so the mistake shows
    // only when 2 is compared with the assets.ver in the release folder.
    QTest::newRow("previous version is the release's")
        << signWithKey + "{release}|--previous-archive|{old}|--previous-version|2|--prepatch|{prepatch}" << QString()
        << 1 << QStringLiteral("the release's own asset version is 2");
    QTest::newRow("release without a version file") << signWithKey + "{bare}" + delta << QString() << 1
                                                    << QStringLiteral("{bare}/q/PublicRelease/assets.ver is missing");
    QTest::newRow("prepatch folder not empty")
        << signWithKey + "{release}|--previous-archive|{old}|--previous-version|1|--prepatch|{full}" << QString() << 1
        << QStringLiteral("the prepatch folder {full} must be new or empty");
    QTest::newRow("prepatch folder inside the release")
        << signWithKey + "{release}|--previous-archive|{old}|--previous-version|1|--prepatch|{release}/prepatch"
        << QString() << 2 << QStringLiteral("the prepatch folder and the release folder must lie apart");
    QTest::newRow("no xdelta for a delta") << signWithKey + "{release}" + delta << QStringLiteral("calc only") << 1
                                           << QStringLiteral("xdelta was not found on the search path");
}

// Each refusal names its reason, ends with a non-zero exit code, and writes
// nothing: no manifest, no used release number, no prepatch tree.
void TavrenPublishTest::refusesBadInput()
{
    QFETCH(QString, arguments);
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Each row gets new folders and a new key pair, so a file that one row leaves by mistake
    // cannot affect the next.
    QTemporaryDir places;
    KeyPair keys;
    auto place = [&](const QString& name) { return places.filePath(name); };
    writeFile(place(QStringLiteral("release/") + archivePath), randomBytes(1, 1000));
    writeFile(place(QStringLiteral("release/") + versionPath), "2\n");
    writeFile(place(QStringLiteral("bare/") + archivePath), randomBytes(1, 1000));
    writeFile(place(QStringLiteral("linked/tavrennews.rtf")), "news");
    QVERIFY(QFile::link(place(QStringLiteral("linked/tavrennews.rtf")), place(QStringLiteral("linked/news.rtf"))));
    writeFile(place(QStringLiteral("file")), "a file");
    writeFile(place(QStringLiteral("old.q")), randomBytes(2, 1000));
    writeFile(place(QStringLiteral("previous/assets.q")), randomBytes(2, 1000));
    writeFile(place(QStringLiteral("previous/assets.ver")), "1\n");
    writeFile(place(QStringLiteral("foreign/tavrennews.rtf")), "news");
    writeFile(place(QStringLiteral("foreign/xdelta")), "#!/bin/sh\nexit 0\n");
    writeFile(place(QStringLiteral("full/something")), "left by someone");
    // One row uses this copy as its key. For the others it is just one more file in the release
    // folder.
    QVERIFY(QFile::copy(keys.privateKey, place(QStringLiteral("release/key.pem"))));
    // The closing brace belongs to each key, so {previous} does not match inside
    // {previous-version}. The places for {missing} and {prepatch} are named here but never
    // created.
    const QMap<QString, QString> names{
        {QStringLiteral("{release}"), place(QStringLiteral("release"))},
        {QStringLiteral("{bare}"), place(QStringLiteral("bare"))},
        {QStringLiteral("{linked}"), place(QStringLiteral("linked"))},
        {QStringLiteral("{foreign}"), place(QStringLiteral("foreign"))},
        {QStringLiteral("{previous-version}"), place(QStringLiteral("previous/assets.ver"))},
        {QStringLiteral("{previous}"), place(QStringLiteral("previous/assets.q"))},
        {QStringLiteral("{file}"), place(QStringLiteral("file"))},
        {QStringLiteral("{missing}"), place(QStringLiteral("missing"))},
        {QStringLiteral("{key}"), keys.privateKey},
        {QStringLiteral("{pub}"), keys.publicKey},
        {QStringLiteral("{ec}"), _ecKey},
        {QStringLiteral("{encrypted}"), _encryptedKey},
        {QStringLiteral("{old}"), place(QStringLiteral("old.q"))},
        {QStringLiteral("{prepatch}"), place(QStringLiteral("prepatch"))},
        {QStringLiteral("{full}"), place(QStringLiteral("full"))},
    };
    auto substituted = [&](QString text) {
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            text.replace(it.key(), it.value());
        return text;
    };

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (path == QLatin1String("none")) {
        // This directory is never made, so a search finds no tool at all.
        environment.insert(QStringLiteral("PATH"), place(QStringLiteral("no-tools")));
    } else if (path == QLatin1String("calc only")) {
        QVERIFY(QDir().mkpath(place(QStringLiteral("calc-only"))));
        // A directory that holds nothing but a link to icepatch2calc, so that tool is found and
        // the search for xdelta fails.
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("icepatch2calc")),
                            place(QStringLiteral("calc-only/icepatch2calc"))));
        environment.insert(QStringLiteral("PATH"), place(QStringLiteral("calc-only")));
    }

    QStringList argumentList;
    // The row is split before the names are replaced, so a path stays one argument whatever
    // characters it holds.
    for (const QString& argument : arguments.split(u'|', Qt::SkipEmptyParts))
        argumentList << substituted(argument);
    const Outcome refused = publish(argumentList, environment);
    QCOMPARE(refused.exitCode, exitCode);
    // The expected message goes through the same replacement, because it quotes paths that are
    // known only now.
    QVERIFY2(refused.err.contains(substituted(message)), qPrintable(describe(refused)));
    QVERIFY(!refused.err.contains(QLatin1String("PRIVATE")));

    // All four folders are looked at after each row, whichever one the row named. A summary would
    // show that icepatch2calc had run, and the library that the delta tool had been copied before
    // the refusal.
    for (const QString& folder :
         {QStringLiteral("release"), QStringLiteral("bare"), QStringLiteral("linked"), QStringLiteral("foreign")}) {
        QVERIFY(!QFile::exists(place(folder + QStringLiteral("/Release.manifest"))));
        QVERIFY(!QFile::exists(place(folder + QStringLiteral("/IcePatch2.sum"))));
        QVERIFY(!QFile::exists(place(folder + QStringLiteral("/libxdelta.so.2"))));
    }
    // This is asked of the release folder alone, as the foreign one has a file of that name from
    // the start. That one must keep its own contents.
    QVERIFY(!QFile::exists(place(QStringLiteral("release/xdelta"))));
    QCOMPARE(readFile(place(QStringLiteral("foreign/xdelta"))), QByteArray("#!/bin/sh\nexit 0\n"));
    // No record may appear, neither beside the publisher's key nor beside the copy in the release
    // folder. A number used up by a failed attempt could not be signed again.
    QVERIFY(!QFile::exists(keys.numbers()));
    QVERIFY(!QFile::exists(place(QStringLiteral("release/key.pem.releases"))));
    QVERIFY(!QFile::exists(place(QStringLiteral("prepatch"))));
    QVERIFY(!QFile::exists(place(QStringLiteral("release/prepatch"))));
    // The folder that was in use still holds its one file. Hidden entries are listed too, so a
    // temporary file would show.
    QCOMPARE(QDir(place(QStringLiteral("full"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("something")});
}

// Without a GUI application object the test needs no display. The class with Q_OBJECT is defined
// in this source file and not in a header, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TavrenPublishTest)
#include "TavrenPublish_test.moc"
