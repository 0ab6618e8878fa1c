// SPDX-License-Identifier: GPL-2.0-only
#include "Commands.h"

#include "KeyFiles.h"
#include "PublishError.h"

#include "launcher/release/ReleaseError.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace Publish {

int keygenCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption privateFile(QStringLiteral("private"), QStringLiteral("The private key's new file."),
                                         QStringLiteral("file"));
    const QCommandLineOption publicFile(QStringLiteral("public"), QStringLiteral("The public key's new file."),
                                        QStringLiteral("file"));
    parser.addOptions({privateFile, publicFile});
    if (!parser.parse(QStringList{QStringLiteral("tavren-publish keygen")} + arguments))
        throw usageError(parser.errorText());
    if (!parser.isSet(privateFile) || !parser.isSet(publicFile) || !parser.positionalArguments().isEmpty())
        throw usageError(QStringLiteral("keygen takes --private <file> and --public <file>, and nothing else"));

    Launcher::SigningKey key = [] {
        try {
            return Launcher::SigningKey::generate();
        } catch (const Launcher::ReleaseError& error) {
            throw PublishError(error.reason());
        }
    }();
    writeKeyPair(key, parser.value(privateFile), parser.value(publicFile));

    QTextStream out(stdout);
    out << "Private key (keep it on this machine, readable by you alone): " << parser.value(privateFile) << '\n'
        << "Public key: " << parser.value(publicFile) << '\n'
        << "Public key for the launcher's build: " << key.publicKey().hex() << '\n';
    return 0;
}

int publicKeyCommand(const QStringList& arguments)
{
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
