// SPDX-License-Identifier: GPL-2.0-only
// tavren-publish: the publisher's tool for signed Tavren releases.
//
//   tavren-publish keygen --private <file> --public <file>
//   tavren-publish public-key <key file>
//   tavren-publish release --key <private key> --channel <name> --number <n> [options] <release folder>
//   tavren-publish <command> --help, tavren-publish --version

#include "Commands.h"
#include "PublishError.h"
#include "Usage.h"

#include <QCoreApplication>
#include <QTextStream>

// Takes the first argument as the command, hands the remaining ones to that command's function and
// returns its result as the exit code. Failures arrive as exceptions and are printed on stderr: a
// PublishError brings its own exit code, any other std::exception gives 1. Help and version are
// answered here on stdout with code 0, while a missing or unknown command puts the overall usage
// on stderr and gives 2.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    using namespace Publish;
    // takeFirst must not be called on an empty list; without arguments the command stays empty,
    // matches no branch and ends at the usage text.
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    try {
        if (command == QLatin1String("keygen"))
            return keygenCommand(arguments);
        if (command == QLatin1String("public-key"))
            return publicKeyCommand(arguments);
        if (command == QLatin1String("release"))
            return releaseCommand(arguments);
        if (command == QLatin1String("help") || command == QLatin1String("--help") || command == QLatin1String("-h")) {
            // value(0) gives an empty string when no topic follows, so a bare "help" prints
            // overallUsage, as an unknown topic does.
            const QString topic = arguments.value(0);
            QTextStream(stdout) << (topic == QLatin1String("keygen")           ? keygenUsage
                                        : topic == QLatin1String("public-key") ? publicKeyUsage
                                        : topic == QLatin1String("release")    ? releaseUsage
                                                                               : overallUsage);
            return 0;
        }
        if (command == QLatin1String("--version") || command == QLatin1String("version")) {
            QTextStream(stdout) << "tavren-publish " << TAVREN_PUBLISH_VERSION << '\n';
            return 0;
        }
        QTextStream(stderr) << overallUsage;
        return 2;
    } catch (const PublishError& error) {
        QTextStream(stderr) << "tavren-publish: " << error.message() << '\n';
        return error.exitCode();
    } catch (const std::exception& error) {
        QTextStream(stderr) << "tavren-publish: " << error.what() << '\n';
        return 1;
    }
}
