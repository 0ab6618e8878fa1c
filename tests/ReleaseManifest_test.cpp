// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/ManifestReader.h"
#include "launcher/release/ManifestWriter.h"
#include "launcher/release/PublicKey.h"
#include "launcher/release/ReleaseError.h"
#include "launcher/release/Sha256.h"
#include "launcher/release/SignedManifest.h"
#include "launcher/release/SigningKey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Launcher;

namespace {

// Checks the release manifest end to end: its text is written, read back, broken in one place at a
// time, signed, and taken or refused by key, channel and release number. Most cases start from the
// text of validText, which edited changes in one spot, and reasonOf turns the ReleaseError thrown
// by the code under test into a string that can be compared. The two slots ending in _data fill
// tables, and the slot of the same name runs once for each row. Keys and signatures are also
// exchanged with the openssl program through files in a temporary directory, and the incremental
// hash is compared with Qt's own.
QByteArray digest(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

// Hex digits as the manifest text spells them, while digest itself gives the 32 raw bytes that the
// manifest structures hold.
const QByteArray hashA = digest("a").toHex();
const QByteArray hashB = digest("b").toHex();

// A small valid manifest, the base the malformed ones are made from.
QByteArray validText()
{
    return "tavren-release-manifest 1\n"
           "channel Public Release\n"
           "release 7\n"
           "dir q\n"
           "dir q/PublicRelease\n"
           "file "
        + hashA
        + " 5 - q/PublicRelease/assets.q\n"
          "delta "
        + hashB + " 3 6 q/PublicRelease/assets_6.delta\n";
}

// The valid manifest with one piece of its text, which occurs once, replaced.
QByteArray edited(const QByteArray& before, const QByteArray& after)
{
    QByteArray text = validText();
    // Without this check a piece that is absent would leave the text valid, and one that occurs
    // twice would be changed in both places, so a row could test something other than its name
    // says.
    if (text.count(before) != 1)
        qFatal("the base manifest does not hold \"%s\" once", before.constData());
    return text.replace(before, after);
}

// Runs the action and gives the reason of the ReleaseError it throws, or a marker when it returns
// normally. Tables can thus list accepted and refused cases in one column. An exception of another
// type passes through and fails the test.
QString reasonOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ReleaseError& error) {
        return error.reason();
    }
    return QStringLiteral("<accepted>");
}

// Runs openssl from the search path and returns its standard output. With exitCode given, a
// nonzero exit is handed to the caller to judge; without it, such an exit ends the whole test
// program with openssl's error text.
QByteArray runOpenssl(const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // The wait also returns false when the program could not be started, so a machine without
    // openssl stops here, as does a run longer than 30 seconds or a crash.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit)
        qFatal("openssl did not finish");
    if (exitCode)
        *exitCode = openssl.exitCode();
    else if (openssl.exitCode() != 0)
        qFatal("openssl failed: %s", openssl.readAllStandardError().constData());
    return openssl.readAllStandardOutput();
}

// The file is closed when the function returns, so its bytes are flushed before an openssl process
// opens the same path.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace

// QtTest finds the tests as private slots through the meta-object, so a new test must be declared
// here. The class has no fields and no init or cleanup slots, so the slots can run singly or in
// any order.
class ReleaseManifestTest : public QObject {
    Q_OBJECT

private slots:
    void writesTheCanonicalTextAndReadsItBack();
    void refusesMalformedManifests_data();
    void refusesMalformedManifests();
    void refusesToWriteWhatItWouldNotRead();
    void signaturesCoverEveryByte();
    void opensslAgreesOnKeysAndSignatures();
    void takesOnlyTheSignedManifestOfItsChannelAndNoOlderRelease_data();
    void takesOnlyTheSignedManifestOfItsChannelAndNoOlderRelease();
    void hashesLikeAnyOtherSha256();
};

// Entries given in any order come out sorted by their paths' bytes (upper
// case before lower case, UTF-8 after ASCII), with spaces kept inside a path;
// the text read back is the manifest written.
void ReleaseManifestTest::writesTheCanonicalTextAndReadsItBack()
{
    ReleaseManifest manifest;
    manifest.channel = QStringLiteral("Internal Testing");
    // This is 2^53 + 1. Passed through a double it would come back as 9007199254740992, and the
    // comparisons below would fail.
    manifest.release = 9007199254740993; // beyond a double's whole numbers
    // A child stands before its parent and Code comes last, so the expected order cannot come from
    // leaving the input alone.
    manifest.directories = {QStringLiteral("q/PublicRelease"), QStringLiteral("q"), QStringLiteral("Code")};
    // Each entry is path, size, executable flag and raw digest. The first size does not fit 32
    // bits and the third is zero. By bytes, Z (0x5a) sorts before r (0x72), and both before the
    // first UTF-8 byte of the umlaut (0xc3).
    manifest.files = {
        {QStringLiteral("q/PublicRelease/assets.q"), 123456789012, false, digest("archive")},
        {QStringLiteral("Code/run me"), 3, true, digest("run")},
        {QStringLiteral("Code/Zeta"), 0, false, digest("")},
        {QStringLiteral("Code/\u00e4nderung.txt"), 1, false, digest("u")},
    };
    // A delta holds the version it starts from, its size and its digest, but no path: that is
    // derived from the version, as the check of path() below shows.
    manifest.deltas = {{QStringLiteral("41"), 70, digest("d41")}, {QStringLiteral("40"), 80, digest("d40")}};

    const QByteArray text = writeManifest(manifest);
    // The flag is written as x or -, and a delta line puts size and version between hash and path.
    // In the umlaut's bytes, the escape \xa4 ends properly because the n after it is no hex digit.
    const QByteArray expected = "tavren-release-manifest 1\n"
                                "channel Internal Testing\n"
                                "release 9007199254740993\n"
                                "dir Code\n"
                                "dir q\n"
                                "dir q/PublicRelease\n"
                                "file "
        + digest("").toHex() + " 0 - Code/Zeta\n" + "file " + digest("run").toHex() + " 3 x Code/run me\n" + "file "
        + digest("u").toHex() + " 1 - Code/\xc3\xa4nderung.txt\n" + "file " + digest("archive").toHex()
        + " 123456789012 - q/PublicRelease/assets.q\n" + "delta " + digest("d40").toHex()
        + " 80 40 q/PublicRelease/assets_40.delta\n" + "delta " + digest("d41").toHex()
        + " 70 41 q/PublicRelease/assets_41.delta\n";
    QCOMPARE(text, expected);

    const ReleaseManifest read = readManifest(text);
    // Writing the parsed manifest again compares all that the text carries at once; the checks
    // after it look at single fields and at the lookups.
    QCOMPARE(writeManifest(read), text);
    QCOMPARE(read.release, manifest.release);
    QCOMPARE(read.files.size(), manifest.files.size());
    // The lookup returns a pointer, and QVERIFY leaves the function on failure, so it has to stand
    // before the dereference in the next line.
    QVERIFY(read.file(QStringLiteral("Code/run me")));
    // Index 1 is the position in the unsorted list above; in the text this entry comes second
    // after Code/Zeta, so the lookup has to go by path.
    QCOMPARE(*read.file(QStringLiteral("Code/run me")), manifest.files[1]);
    QVERIFY(read.deltaFrom(QStringLiteral("40")));
    QCOMPARE(read.deltaFrom(QStringLiteral("40"))->sha256, digest("d40"));
    QCOMPARE(read.deltaFrom(QStringLiteral("40"))->path(), QStringLiteral("q/PublicRelease/assets_40.delta"));
    QVERIFY(!read.deltaFrom(QStringLiteral("39")));
}

void ReleaseManifestTest::refusesMalformedManifests_data()
{
    // The reason is a fragment that must occur in the refusal. Where a fragment starts with a line
    // number, the row also pins down which line is blamed.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("the base is valid") << validText() << QStringLiteral("<accepted>");

    // The text as a whole.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("does not end with a line break");
    // The text ends with a line break so that it gets past that check and is refused for its first
    // line.
    QTest::newRow("JSON") << QByteArray("{\"release\": 7}\n") << QStringLiteral("not a Tavren release manifest");
    QTest::newRow("a newer format") << edited("manifest 1\n", "manifest 2\n")
                                    << QStringLiteral("format version is not one this program reads");
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + validText()
                                     << QStringLiteral("line 1: this is not a Tavren release manifest");
    // Cuts off just the final line break; every entry is still complete, but a text cut short
    // could look the same.
    QTest::newRow("no final line break") << validText().chopped(1) << QStringLiteral("does not end with a line break");
    QTest::newRow("CRLF") << validText().replace("\n", "\r\n") << QStringLiteral("control character");
    QTest::newRow("empty line") << edited("dir q\n", "\ndir q\n")
                                << QStringLiteral("line 4: the line is not a \"dir\", \"file\" or \"delta\" entry");
    // The byte 0xff occurs in no valid UTF-8 text.
    QTest::newRow("not UTF-8") << edited("dir q\n", "dir q\n\xff\n") << QStringLiteral("not UTF-8");
    // The text exceeds the limit by the length of the base manifest. It also lacks a final line
    // break, so the expected reason requires the size to be checked first. The number is 32 * 1024
    // * 1024 and must change along with maximumManifestSize.
    QTest::newRow("oversize") << validText() + QByteArray(maximumManifestSize, 'x')
                              << QStringLiteral("more than the 33554432 allowed");

    // Channel and release number.
    QTest::newRow("no channel") << edited("channel Public Release\n", "")
                                << QStringLiteral("line 2: the channel is missing");
    // The keyword and its blank remain, so the name is empty; in the row before, the whole line is
    // gone and the release line stands in its place.
    QTest::newRow("empty channel") << edited("channel Public Release", "channel ")
                                   << QStringLiteral("line 2: the channel is empty");
    // The first blank separates keyword and value, so the second one belongs to the channel name.
    QTest::newRow("padded channel") << edited("channel Public", "channel  Public")
                                    << QStringLiteral("starts or ends with a blank");
    QTest::newRow("no release") << QByteArray("tavren-release-manifest 1\nchannel Public Release\n")
                                << QStringLiteral("the manifest ends before its release line");
    // A release number is at least 1 and has one spelling: no sign and no leading zero. Otherwise
    // the same release could be written as different texts.
    QTest::newRow("release 0") << edited("release 7", "release 0") << QStringLiteral("line 3: the release number");
    QTest::newRow("release 07") << edited("release 7", "release 07") << QStringLiteral("line 3: the release number");
    QTest::newRow("release -7") << edited("release 7", "release -7") << QStringLiteral("line 3: the release number");
    QTest::newRow("release +7") << edited("release 7", "release +7") << QStringLiteral("line 3: the release number");
    // This is 2^63, one more than the largest signed 64-bit number, 9223372036854775807.
    QTest::newRow("release beyond 64 bits")
        << edited("release 7", "release 9223372036854775808") << QStringLiteral("line 3: the release number");

    // Fields of an entry.
    QTest::newRow("unknown kind") << edited("dir q\n", "dir q\nlink q/x\n")
                                  << QStringLiteral("line 5: the line is not a");
    QTest::newRow("too few fields") << edited(" 5 - q/PublicRelease/assets.q", "")
                                    << QStringLiteral("line 6: the line has too few fields");
    QTest::newRow("size 05") << edited(" 5 - ", " 05 - ") << QStringLiteral("line 6: the size is not a decimal");
    QTest::newRow("size -5") << edited(" 5 - ", " -5 - ") << QStringLiteral("line 6: the size is not a decimal");
    QTest::newRow("size 5x") << edited(" 5 - ", " 5x - ") << QStringLiteral("line 6: the size is not a decimal");
    QTest::newRow("hash of 63 digits") << edited(hashA, hashA.chopped(1)) << QStringLiteral("line 6: the SHA-256");
    QTest::newRow("hash of 65 digits") << edited(hashA, hashA + "0") << QStringLiteral("line 6: the SHA-256");
    // The row works because the digest of "a" contains letters; a hash made of decimal digits
    // alone would come out of toUpper unchanged and be accepted.
    QTest::newRow("upper-case hash") << edited(hashA, hashA.toUpper()) << QStringLiteral("line 6: the SHA-256");
    // Replacing the first digit keeps the length at 64, so it is the character that gets refused
    // and not the length.
    QTest::newRow("hash not hex") << edited(hashA, "g" + hashA.mid(1)) << QStringLiteral("line 6: the SHA-256");
    QTest::newRow("executable flag y") << edited(" 5 - ", " 5 y ") << QStringLiteral("line 6: the executable flag");

    // Paths.
    const QString unsafe = QStringLiteral("line 5: ");
    QTest::newRow("absolute") << edited("dir q/PublicRelease", "dir /q") << unsafe + "the path is absolute";
    QTest::newRow("dot-dot") << edited("dir q/PublicRelease", "dir q/..") << unsafe + "the path has a \"..\" component";
    QTest::newRow("dot") << edited("dir q/PublicRelease", "dir q/.") << unsafe + "the path has a \".\" component";
    QTest::newRow("empty component") << edited("dir q/PublicRelease", "dir q//x")
                                     << unsafe + "the path has an empty component";
    QTest::newRow("trailing slash") << edited("dir q/PublicRelease", "dir q/x/")
                                    << unsafe + "the path has an empty component";
    QTest::newRow("backslash") << edited("dir q/PublicRelease", "dir q\\x") << unsafe + "the path holds a backslash";
    QTest::newRow("drive") << edited("dir q/PublicRelease", "dir q/C:x") << unsafe + "the path holds a colon";
    QTest::newRow("tab") << edited("dir q/PublicRelease", "dir q/\tx") << QStringLiteral("control character");
    QTest::newRow("IcePatch2's summary") << edited("dir q\n", "dir IcePatch2.sum\ndir q\n")
                                         << QStringLiteral("line 4: the path names a file that IcePatch2");
    QTest::newRow("compressed copy") << edited("dir q/PublicRelease", "dir q/x.bz2")
                                     << unsafe + "the path names a file that IcePatch2";
    QTest::newRow("the manifest itself") << edited("dir q\n", "dir q\nfile " + hashA + " 1 - Release.manifest\n")
                                         << QStringLiteral(
                                                "line 5: the path names a file that IcePatch2 or the manifest keeps");

    // The tree.
    QTest::newRow("a file twice") << edited("\ndelta", "\nfile " + hashA + " 5 - q/PublicRelease/assets.q\ndelta")
                                  << QStringLiteral("line 7: the path is listed twice");
    // The path q/PublicRelease/a is a prefix of q/PublicRelease/assets.q and so sorts before it,
    // yet it is listed after it.
    QTest::newRow("files out of order") << edited("\ndelta", "\nfile " + hashA + " 5 - q/PublicRelease/a\ndelta")
                                        << QStringLiteral("line 7: the entry stands out of order of the paths' bytes");
    QTest::newRow("a directory after a file")
        << edited("\ndelta", "\ndir x\ndelta") << QStringLiteral("line 7: the entry stands out of order: directories");
    // Both lines are valid and in order by themselves; the clash shows when directories and files
    // are compared with each other.
    QTest::newRow("a file and a directory")
        << edited("dir q/PublicRelease\n", "dir q/PublicRelease\ndir q/PublicRelease/assets.q\n")
        << QStringLiteral("q/PublicRelease/assets.q is listed both as a directory and as a file");
    QTest::newRow("a file below a file") << edited("\ndelta",
                                                   "\nfile " + hashA + " 5 - q/PublicRelease/assets.q/x\ndelta")
                                         << QStringLiteral("the directory of q/PublicRelease/assets.q/x is not listed");
    // Each directory above an entry needs its own line, so q/PublicRelease does not stand in for
    // q.
    QTest::newRow("parent not listed") << edited("dir q\n", "")
                                       << QStringLiteral("the directory of q/PublicRelease is not listed");

    // Deltas.
    QTest::newRow("delta named after another version")
        << edited("assets_6.delta", "assets_5.delta")
        << QStringLiteral("line 7: the delta's path is not q/PublicRelease/assets_6.delta");
    // Version and path are changed together here and in the next row. If they disagreed, the
    // reason could be the mismatched path instead of the version.
    QTest::newRow("delta of an unusable version")
        << edited(" 6 q/PublicRelease/assets_6.delta", " 6..7 q/PublicRelease/assets_6..7.delta")
        << QStringLiteral("line 7: the version holds a slash, a backslash, a colon or \"..\"");
    QTest::newRow("delta version of 21 characters")
        << edited(" 6 q/PublicRelease/assets_6.delta",
                  " 123456789012345678901 q/PublicRelease/assets_123456789012345678901.delta")
        << QStringLiteral("line 7: the version is not 1 to 20 characters long");
    // The file is renamed and not removed, so the tree stays valid and what is missing is the
    // archive the delta belongs to.
    QTest::newRow("delta without the archive")
        << edited("file " + hashA + " 5 - q/PublicRelease/assets.q", "file " + hashA + " 5 - q/PublicRelease/other")
        << QStringLiteral("the manifest lists a delta but no q/PublicRelease/assets.q");
}

void ReleaseManifestTest::refusesMalformedManifests()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);

    // The parsed result is dropped because the refusal is what counts. On a mismatch the message
    // shows the actual reason, or the marker for a text that was wrongly accepted.
    const QString refusal = reasonOf([&] { readManifest(text); });
    QVERIFY2(refusal.contains(reason), qPrintable(refusal));
}

// The writer refuses, with the reader's reason, a manifest that would be
// signed and then refused by every launcher.
void ReleaseManifestTest::refusesToWriteWhatItWouldNotRead()
{
    ReleaseManifest manifest;
    manifest.channel = QStringLiteral("Public Release");
    manifest.release = 1;
    manifest.files = {{QStringLiteral("../outside"), 1, false, digest("x")}};
    QCOMPARE(reasonOf([&] { writeManifest(manifest); }),
             QStringLiteral("line 4: the path has a \"..\" component: ../outside"));

    // Twenty raw bytes give 40 hex digits where 32 bytes give the 64 required.
    manifest.files = {{QStringLiteral("inside"), 1, false, QByteArray(20, 'x')}};
    QCOMPARE(reasonOf([&] { writeManifest(manifest); }),
             QStringLiteral("line 4: the SHA-256 is not 64 lowercase hexadecimal digits"));

    // The file is made valid again so that the release number is the one thing left to refuse.
    manifest.files = {{QStringLiteral("inside"), 1, false, digest("x")}};
    manifest.release = 0;
    QVERIFY(reasonOf([&] { writeManifest(manifest); }).startsWith(QStringLiteral("line 3: the release number")));
}

void ReleaseManifestTest::signaturesCoverEveryByte()
{
    const SigningKey key = SigningKey::generate();
    const SigningKey other = SigningKey::generate();
    const QByteArray text = validText();
    const QByteArray signature = key.sign(text);
    // An Ed25519 signature is 64 raw bytes, with no header or encoding around it.
    QCOMPARE(signature.size(), 64);

    // The key in every form the publisher and the launcher's build use.
    const PublicKey fromPem = PublicKey::fromPem(key.publicKey().toPem());
    const PublicKey fromHex = PublicKey::fromHex(key.publicKey().hex());
    // Takes the private key through its PEM form as well: the public key derived after reading it
    // back must still accept a signature made before.
    const PublicKey fromPrivatePem = SigningKey::fromPem(key.toPem()).publicKey();
    for (const PublicKey& publicKey : {fromPem, fromHex, fromPrivatePem})
        QVERIFY(publicKey.verify(text, signature));
    QCOMPARE(key.publicKey().hex().size(), 64);

    // Flips the lowest bit of the first byte, of the release digit and of the final line break.
    // The digit 7 (0x37) becomes 6 (0x36), so that text is still well formed and the signature
    // alone tells it apart. The cast gives the list one element type, which the loop needs.
    for (qsizetype i : {qsizetype(0), text.indexOf("release 7") + 8, text.size() - 1}) {
        QByteArray tampered = text;
        tampered[i] = char(tampered[i] ^ 1);
        QVERIFY2(!fromPem.verify(tampered, signature), qPrintable(QString::number(i)));
    }
    QVERIFY(!fromPem.verify(text + "dir x\n", signature));
    QVERIFY(!fromPem.verify(text, other.sign(text)));
    QVERIFY(!other.publicKey().verify(text, signature));
    // A signature of 63, 65 or 0 bytes makes verify return false; it is a failed check and not an
    // exception.
    QVERIFY(!fromPem.verify(text, signature.left(63)));
    QVERIFY(!fromPem.verify(text, signature + '\0'));
    QVERIFY(!fromPem.verify(text, QByteArray()));

    QCOMPARE(reasonOf([] { PublicKey::fromHex(QStringLiteral("12ab")); }),
             QStringLiteral("an Ed25519 public key is written as 64 hexadecimal digits"));
    // The g replaces the first digit and the length stays 64, so this tests the characters while
    // the call above tests the length.
    QCOMPARE(reasonOf([&] { PublicKey::fromHex(key.publicKey().hex().replace(0, 1, u'g')); }),
             QStringLiteral("an Ed25519 public key is written as 64 hexadecimal digits"));
    // A well-formed public key must not pass as a private one, so being valid PEM is not enough.
    QVERIFY(reasonOf([&] {
                SigningKey::fromPem(key.publicKey().toPem());
            }).startsWith(QStringLiteral("not a PEM private key")));
    QVERIFY(reasonOf([] { PublicKey::fromPem("junk"); }).startsWith(QStringLiteral("not a PEM public key")));
}

// The real openssl takes our keys and signatures, and we take its: the files
// are plain PKCS#8 and SubjectPublicKeyInfo PEM and pure Ed25519 signatures.
void ReleaseManifestTest::opensslAgreesOnKeysAndSignatures()
{
    // The directory and the private keys written into it are removed when this object goes out of
    // scope, also when a check fails and returns early.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString message = dir.filePath(QStringLiteral("Release.manifest"));
    writeFile(message, validText());

    // Ours, checked by openssl.
    const SigningKey ours = SigningKey::generate();
    writeFile(dir.filePath(QStringLiteral("ours.pub")), ours.publicKey().toPem());
    writeFile(dir.filePath(QStringLiteral("ours.sig")), ours.sign(validText()));
    // Passing the status lets a rejected signature show up as a failed comparison instead of
    // ending the program. The start value -1 cannot be mistaken for success.
    int status = -1;
    // The option -rawin hands openssl the message itself and not a digest of it, which pure
    // Ed25519 needs.
    runOpenssl({QStringLiteral("pkeyutl"), QStringLiteral("-verify"), QStringLiteral("-pubin"),
                QStringLiteral("-inkey"), dir.filePath(QStringLiteral("ours.pub")), QStringLiteral("-rawin"),
                QStringLiteral("-in"), message, QStringLiteral("-sigfile"), dir.filePath(QStringLiteral("ours.sig"))},
               &status);
    QCOMPARE(status, 0);

    // Openssl's, taken by us.
    const QString theirs = dir.filePath(QStringLiteral("theirs.pem"));
    runOpenssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                QStringLiteral("-out"), theirs});
    runOpenssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), theirs,
                QStringLiteral("-rawin"), QStringLiteral("-in"), message, QStringLiteral("-out"),
                dir.filePath(QStringLiteral("theirs.sig"))});
    const SigningKey theirKey = SigningKey::fromPem(readFile(theirs));
    const QByteArray theirSignature = readFile(dir.filePath(QStringLiteral("theirs.sig")));
    QVERIFY(theirKey.publicKey().verify(validText(), theirSignature));
    // Ed25519 signatures are deterministic: the same key signs the same bytes alike.
    QCOMPARE(theirKey.sign(validText()), theirSignature);
    // No output file is named, so openssl prints the public key as PEM to standard output, which
    // runOpenssl returns.
    const QByteArray theirPublic =
        runOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"), theirs, QStringLiteral("-pubout")});
    QCOMPARE(PublicKey::fromPem(theirPublic).hex(), theirKey.publicKey().hex());

    // A key of another kind is refused, private or public.
    const QString ec = dir.filePath(QStringLiteral("ec.pem"));
    // A P-256 key is valid PEM of the right form, so it gets past the parsing and must be refused
    // for its kind.
    runOpenssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), ec});
    QCOMPARE(reasonOf([&] { SigningKey::fromPem(readFile(ec)); }),
             QStringLiteral("the private key is not an Ed25519 key"));
    const QByteArray ecPublic =
        runOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"), ec, QStringLiteral("-pubout")});
    QCOMPARE(reasonOf([&] { PublicKey::fromPem(ecPublic); }), QStringLiteral("the public key is not an Ed25519 key"));
}

// The manifest is release 7 of "Public Release" in every row; the rows vary the signer, the
// channel asked for and the highest release seen before.
void ReleaseManifestTest::takesOnlyTheSignedManifestOfItsChannelAndNoOlderRelease_data()
{
    QTest::addColumn<bool>("signedByThePublisher");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<qint64>("highestSeen");
    QTest::addColumn<QString>("reason");

    const QString publicRelease = QStringLiteral("Public Release");
    QTest::newRow("a first release") << true << publicRelease << qint64(0) << QStringLiteral("<accepted>");
    QTest::newRow("a newer release") << true << publicRelease << qint64(6) << QStringLiteral("<accepted>");
    // Equality is accepted, so the same release can be installed again; the bound is release >=
    // highestSeen.
    QTest::newRow("the same release again") << true << publicRelease << qint64(7) << QStringLiteral("<accepted>");
    QTest::newRow("an older release")
        << true << publicRelease << qint64(8)
        << QStringLiteral("the release manifest is of release 7, older than release 8 installed before");
    // The highest release seen is 0 here and in the next row, so the age of the release cannot be
    // what refuses them.
    QTest::newRow("another channel")
        << true << QStringLiteral("Internal Testing") << qint64(0)
        << QStringLiteral("the release manifest is for the channel \"Public Release\", not \"Internal Testing\"");
    QTest::newRow("another key") << false << publicRelease << qint64(0)
                                 << QStringLiteral("the release manifest is not signed by the publisher");
}

void ReleaseManifestTest::takesOnlyTheSignedManifestOfItsChannelAndNoOlderRelease()
{
    QFETCH(bool, signedByThePublisher);
    QFETCH(QString, channel);
    QFETCH(qint64, highestSeen);
    QFETCH(QString, reason);

    // This function runs once per row; static keys are generated in the first run and shared by
    // the rest.
    static const SigningKey publisher = SigningKey::generate();
    static const SigningKey stranger = SigningKey::generate();
    const QByteArray text = validText();
    const QByteArray signature = (signedByThePublisher ? publisher : stranger).sign(text);
    // The publisher's key is passed even when the stranger signed. The whole reason is compared
    // here, not a fragment of it.
    QCOMPARE(reasonOf([&] { readSignedManifest(text, signature, publisher.publicKey(), channel, highestSeen); }),
             reason);
}

void ReleaseManifestTest::hashesLikeAnyOtherSha256()
{
    // These 3145728 bytes start uninitialized, and the loop below sets each of them before they
    // are read.
    QByteArray data(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + (i >> 11));
    Sha256 pieces;
    // The pieces are 1, 1048576 and 2097151 bytes. The single byte at the start keeps the later
    // pieces off SHA-256's 64-byte block boundaries, so leftover bytes have to be carried from one
    // add to the next.
    pieces.add(data.left(1));
    pieces.add(data.mid(1, 1 << 20));
    pieces.add(data.mid(1 + (1 << 20)));
    QCOMPARE(pieces.result(), digest(data));
    // The one-call form is checked with empty input, which has a digest like any other.
    QCOMPARE(Sha256::of(QByteArray()), digest(QByteArray()));
}

// Creates an application without a GUI, so the tests run with no display. The include after it
// brings in the meta-object code, which is needed because the Q_OBJECT class is defined in a
// source file and must already be declared at that point.
QTEST_GUILESS_MAIN(ReleaseManifestTest)
#include "ReleaseManifest_test.moc"
