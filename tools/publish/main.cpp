// SPDX-License-Identifier: GPL-2.0-only
// tavren-publish: the publisher's tool for signed Tavren releases.
//
//   tavren-publish keygen --private <file> --public <file>
//   tavren-publish public-key <key file>
//   tavren-publish release --key <private key> --channel <name> --number <n> <release folder>
//                  [--previous-archive <assets.q> --previous-version <v> --prepatch <folder>]

#include "Commands.h"
#include "PublishError.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

const char usage[] = "Usage:\n"
                     "  tavren-publish keygen --private <file> --public <file>\n"
                     "      Makes the publisher's Ed25519 key pair (PEM). The private key file is\n"
                     "      readable by its owner alone and never leaves this machine; the public\n"
                     "      key is printed as the launcher's build takes it.\n"
                     "  tavren-publish public-key <key file>\n"
                     "      Prints the public key of a PEM key file as the launcher's build takes it.\n"
                     "  tavren-publish release --key <private key> --channel <name> --number <n> <release folder>\n"
                     "                 [--previous-archive <assets.q> --previous-version <v> --prepatch <folder>]\n"
                     "      Signs the release folder's manifest and runs icepatch2calc on it. With\n"
                     "      the previous release's asset archive and version, also makes the\n"
                     "      prepatch tree with the delta between the two archives.\n"
                     "      Channels: \"Public Release\", \"Internal Stable\", \"Internal Testing\".\n"
                     "Exit codes: 0 done, 1 failed, 2 a command line that makes no sense.\n";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    try {
        if (command == QLatin1String("keygen"))
            return Publish::keygenCommand(arguments);
        if (command == QLatin1String("public-key"))
            return Publish::publicKeyCommand(arguments);
        if (command == QLatin1String("release"))
            return Publish::releaseCommand(arguments);
        if (command == QLatin1String("help") || command == QLatin1String("--help") || command == QLatin1String("-h")) {
            QTextStream(stdout) << usage;
            return 0;
        }
        QTextStream(stderr) << usage;
        return 2;
    } catch (const Publish::PublishError& error) {
        QTextStream(stderr) << "tavren-publish: " << error.message() << '\n';
        return error.exitCode();
    } catch (const std::exception& error) {
        QTextStream(stderr) << "tavren-publish: " << error.what() << '\n';
        return 1;
    }
}
