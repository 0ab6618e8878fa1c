// SPDX-License-Identifier: GPL-2.0-only
// Proves that the Windows libraries scripts/windows-deps.sh builds work
// together in one program: Qt Core and Widgets, OpenSSL's libcrypto (the hash
// and the signature the launcher uses) and an Ice client that asks a real
// icepatch2server for its checksum over every endpoint given on the command
// line. Prints one line per check and exits with 0 only when all passed.
//
//   PrefixSmoke.exe "tcp -h 127.0.0.1 -p 4000" "ssl -h 127.0.0.1 -p 4001"
//
// An ssl endpoint is checked against ca.pem in the working directory.

#include <Ice/Ice.h>
#include <IcePatch2/FileServer.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each check is a function that returns an empty string on success or a description of what went
// wrong. check() runs it, treats a thrown exception as a problem too, prints the line and adds to
// this counter, so one failing check doesn't stop the next. main() runs the Qt and OpenSSL checks
// first, then one Ice check per endpoint through a shared communicator, and derives the exit code
// from the counter.
int failures = 0;

void check(const char* what, const std::function<std::string()>& body)
{
    std::string problem;
    try {
        problem = body();
    } catch (const std::exception& error) {
        problem = error.what();
    } catch (...) {
        problem = "an exception of no known type";
    }
    if (problem.empty()) {
        std::printf("ok      %s\n", what);
    } else {
        std::printf("FAILED  %s: %s\n", what, problem.c_str());
        ++failures;
    }
    // Redirected output is buffered, so without the flush a crash in a later check would lose the
    // lines already printed.
    std::fflush(stdout);
}

std::string qtCore()
{
    // toHex() writes lower case digits, so the expected value has to be lower case as well.
    const QByteArray sha1 = QCryptographicHash::hash("abc", QCryptographicHash::Sha1).toHex();
    if (sha1 != "a9993e364706816aba3e25717850c26c9cd0d89d")
        return "SHA-1 of \"abc\" is " + sha1.toStdString();
    QTemporaryDir dir;
    if (!dir.isValid())
        return "no temporary folder: " + dir.errorString().toStdString();
    // The name holds a non-ASCII letter, so the path conversion is exercised too. "content" is 7
    // bytes, and a shorter write counts as a failure.
    QFile file(dir.filePath(QStringLiteral("b\u00e9ta.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write("content") != 7)
        return "cannot write " + file.fileName().toStdString();
    // Closing flushes the buffered bytes and lets the same object be opened again for reading.
    file.close();
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != "content")
        return "cannot read " + file.fileName().toStdString() + " back";
    // Text that doesn't parse yields an empty object, whose missing value reads as 0, so the
    // comparison below covers parse errors too.
    const QJsonObject json = QJsonDocument::fromJson(R"({"release": 10433})").object();
    if (json.value(QStringLiteral("release")).toInt() != 10433)
        return "JSON not read";
    if (!QRegularExpression(QStringLiteral("^ice(\\d+)\\.dll$")).match(QStringLiteral("ice37.dll")).hasMatch())
        return "regular expression did not match";
    return {};
}

// A label drawn into an image: the platform plugin loaded through qt.conf and
// something was painted.
std::string qtWidgets()
{
    // A widget needs a living QApplication, which main() creates before it runs this check.
    QLabel label(QStringLiteral("Tavren"));
    label.setStyleSheet(QStringLiteral("background: white; color: black; font-size: 24px"));
    label.resize(200, 60);
    // grab() renders the label without showing a window.
    const QImage image = label.grab().toImage();
    if (image.isNull())
        return "the label could not be drawn";
    // Counts pixels in the darker half of the 0 to 255 grey range. The white background gives 255
    // and black text 0, so a single dark pixel shows that text was painted.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    if (dark == 0)
        return "the label's text left no mark";
    return {};
}

std::string opensslDigestAndSignature()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return "SHA-256 failed";
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), 32).toHex();
    if (hex != "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
        return "SHA-256 of \"abc\" is " + hex.toStdString();

    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        return "no Ed25519 key";
    // sizeof includes the terminating zero, so 17 bytes are signed. Verifying must use the same
    // length.
    const unsigned char message[] = "release manifest";
    unsigned char signature[64];
    // Passed in as the room in the buffer, set by EVP_DigestSign to the length written.
    size_t signatureLength = sizeof signature;
    bool verified = false;
    EVP_MD_CTX* signing = EVP_MD_CTX_new();
    EVP_MD_CTX* verifying = EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 does its own hashing. Any failing step leaves
    // verified false, and control still reaches the frees below, which accept null.
    if (signing && verifying && EVP_DigestSignInit(signing, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestSign(signing, signature, &signatureLength, message, sizeof message) == 1
        && EVP_DigestVerifyInit(verifying, nullptr, nullptr, nullptr, key) == 1)
        verified = EVP_DigestVerify(verifying, signature, signatureLength, message, sizeof message) == 1;
    EVP_MD_CTX_free(signing);
    EVP_MD_CTX_free(verifying);
    EVP_PKEY_free(key);
    return verified ? std::string() : "Ed25519 signature not verified";
}

std::string patchServerChecksum(const Ice::CommunicatorPtr& communicator, const std::string& endpoint)
{
    const Ice::ObjectPrx base = communicator->stringToProxy("IcePatch2/server:" + endpoint);
    const IcePatch2::FileServerPrx server = IcePatch2::FileServerPrx::checkedCast(base);
    if (!server)
        return "the object is no IcePatch2 file server";
    const Ice::ByteSeq checksum = server->getChecksum();
    if (checksum.size() != 20)
        return "a checksum of " + std::to_string(checksum.size()) + " bytes";
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    check("Qt Core: hash, files, JSON, regular expressions", qtCore);
    check("Qt Widgets: a label drawn", qtWidgets);
    check("OpenSSL: SHA-256 and an Ed25519 signature", opensslDigestAndSignature);

    // QApplication has already removed the options it recognises from argc and argv. With no
    // endpoints left, the Ice part is skipped.
    std::vector<std::string> endpoints(argv + 1, argv + argc);
    if (!endpoints.empty()) {
        Ice::InitializationData init;
        // The properties must be complete before the communicator is created, since it loads its
        // plug-ins while starting.
        init.properties = Ice::createProperties();
        init.properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
        init.properties->setProperty("IceSSL.CAs", "ca.pem");
        // Every call has a bound: a server that never answers fails the check.
        init.properties->setProperty("Ice.Default.InvocationTimeout", "20000");
        // Both limits are in milliseconds: 20 seconds for a call, 10 for connecting.
        init.properties->setProperty("Ice.Override.ConnectTimeout", "10000");
        Ice::CommunicatorHolder communicator(init);
        for (const std::string& endpoint : endpoints) {
            const std::string what = "Ice: the patch server's checksum over " + endpoint;
            // Capturing by reference is fine here because check() calls the lambda before it
            // returns.
            check(what.c_str(), [&] { return patchServerChecksum(communicator.communicator(), endpoint); });
        }
    }
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
