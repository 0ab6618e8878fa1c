// SPDX-License-Identifier: GPL-2.0-only
#include "Commands.h"

#include "KeyFiles.h"
#include "PublishError.h"
#include "Usage.h"

#include "launcher/release/ReleaseError.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

namespace Publish {

// Creates a signing key pair and shows the public half as the hex digits the launcher's build
// takes. Each command answers a request for help first, then parses its arguments, leaves the PEM
// files to KeyFiles, and prints its result last, so that a step failing before that puts no result
// on standard output. A command line that makes no sense leaves as usageError with exit code 2, a
// failed key operation as PublishError with exit code 1.
int keygenCommand(const QStringList& arguments)
{
    if (printedHelp(arguments, keygenUsage))
        return 0;
    QCommandLineParser parser;
    const QCommandLineOption privateFile(QStringLiteral("private"), QStringLiteral("The private key's new file."),
                                         QStringLiteral("file"));
    const QCommandLineOption publicFile(QStringLiteral("public"), QStringLiteral("The public key's new file."),
                                        QStringLiteral("file"));
    parser.addOptions({privateFile, publicFile});
    // parse() skips the first entry as the program's name, so one is put before the arguments. It
    // also hands an error back, where process() would print it and end the program itself.
    if (!parser.parse(QStringList{QStringLiteral("tavren-publish keygen")} + arguments))
        throw usageError(parser.errorText());
    if (!parser.isSet(privateFile) || !parser.isSet(publicFile) || !parser.positionalArguments().isEmpty())
        throw usageError(QStringLiteral("keygen takes --private <file> and --public <file>, and nothing else"));

    // The lambda lets the key be initialised where it is declared while a ReleaseError becomes the
    // PublishError that ends a command.
    Launcher::SigningKey key = [] {
        try {
            return Launcher::SigningKey::generate();
        } catch (const Launcher::ReleaseError& error) {
            throw PublishError(error.reason());
        }
    }();
    writeKeyPair(key, parser.value(privateFile), parser.value(publicFile));

    // Absolute, so that the printed build command and backup advice hold in other directories too.
    const QString privatePath = QFileInfo(parser.value(privateFile)).absoluteFilePath();
    const QString publicPath = QFileInfo(parser.value(publicFile)).absoluteFilePath();
    QTextStream out(stdout);
    out << "Private key (keep it on this machine, readable by you alone): " << privatePath << '\n'
        << "Public key: " << publicPath << '\n'
        << "Public key for the launcher's build: " << key.publicKey().hex() << '\n'
        << "Build the launcher with it: scripts/build.sh build -DTAVREN_PUBLISHER_KEY=" << publicPath << '\n'
        << "  (the build's TAVREN_PUBLISHER_KEY takes the file or the 64 digits above)\n"
        << "Back up, and keep together: the private key " << privatePath << " and the record of the release\n"
        << "  numbers signed with it, " << privatePath << ".releases (written by the first release). Without\n"
        << "  the key no launcher built with it takes a new release; without the record the numbers could\n"
        << "  go back, and launchers refuse a release below one they installed.\n";
    return 0;
}

// Takes either half of a pair, since readPublicKey derives the public key from a private one; the
// digits are those keygen printed.
int publicKeyCommand(const QStringList& arguments)
{
    if (printedHelp(arguments, publicKeyUsage))
        return 0;
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("key"), QStringLiteral("The public (or private) key's PEM file."));
    if (!parser.parse(QStringList{QStringLiteral("tavren-publish public-key")} + arguments))
        throw usageError(parser.errorText());
    if (parser.positionalArguments().size() != 1)
        throw usageError(QStringLiteral("public-key takes one key file"));

    QTextStream(stdout) << readPublicKey(parser.positionalArguments().constFirst()).hex() << '\n';
    return 0;
}

} // namespace Publish
