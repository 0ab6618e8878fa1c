// SPDX-License-Identifier: GPL-2.0-only
#include "Usage.h"

#include <QTextStream>

namespace Publish {

// Holds the help texts as constants and prints one of them when a command's arguments ask for it.
// printedHelp takes the text from its caller and returns whether it printed it, so that the caller
// can stop there; main prints overallUsage itself. Each text is one literal joined from adjacent
// pieces, so every line needs its own newline escape. The texts repeat rules that other code
// enforces, and nothing but care keeps the two in step. Usage.h must stay included: a const array
// is local to its source file unless an extern declaration comes before it.
const char overallUsage[] = "Usage: tavren-publish <command> [options]\n"
                            "\n"
                            "The publisher's tool for signed Tavren releases.\n"
                            "\n"
                            "  keygen      makes the publisher's key pair (once)\n"
                            "  public-key  prints the public key as the launcher's build takes it\n"
                            "  release     signs a release folder, with the delta tool and a delta, ready to serve\n"
                            "\n"
                            "tavren-publish <command> --help tells more; tavren-publish --version names this build.\n"
                            "docs/publisher-walkthrough.md in the launcher's sources goes from the first key\n"
                            "to a served release with a delta.\n"
                            "Exit codes: 0 done, 1 failed, 2 a command line that makes no sense.\n";

// The file to back up is the one ReleaseNumbers names by appending ".releases" to the whole key
// path, so publisher.pem gets publisher.pem.releases. It matters as much as the key: when it is
// absent, each channel counts from 0 again, and numbers that were already signed would pass the
// check a second time.
const char keygenUsage[] = "Usage: tavren-publish keygen --private <file> --public <file>\n"
                           "\n"
                           "Makes the publisher's Ed25519 key pair (PEM), once. Neither file may exist yet.\n"
                           "\n"
                           "  --private <file>  the private key: created readable by you alone; it signs every\n"
                           "                    release and never leaves this machine. Keep it out of the\n"
                           "                    folders you serve, and back it up together with the file\n"
                           "                    <private key>.releases that release writes beside it.\n"
                           "  --public <file>   the public key: the launcher is built with it, as\n"
                           "                    scripts/build.sh build -DTAVREN_PUBLISHER_KEY=<public key file>\n"
                           "                    and then installs and starts only what the private key signed.\n";

// The 64 digits follow from the key type: an Ed25519 public key is 32 bytes long, and each byte
// takes two hexadecimal digits.
const char publicKeyUsage[] = "Usage: tavren-publish public-key <key file>\n"
                              "\n"
                              "Prints the public key of a PEM key file (the public or the private one) as the\n"
                              "64 hexadecimal digits the launcher's build also takes as TAVREN_PUBLISHER_KEY.\n";

// Several values here are copies and must change together with their source: the channel names
// stand in the list that parseReleaseRequest checks, 1,000,000 is largestPlainStep, and
// 9223372036854775807 is highestReleaseNumber. The option names and the rule that the three delta
// options go together come from parseReleaseRequest too. As an example of the step, a channel
// whose last number is 41 takes at most 1000041 without --allow-jump.
const char releaseUsage[] = "Usage: tavren-publish release --key <private key> --channel <name> --number <n>\n"
                            "                              [options] <release folder>\n"
                            "\n"
                            "Makes a release folder ready for icepatch2server: puts the delta tool into it,\n"
                            "lists every file with its SHA-256 in Release.manifest and signs it\n"
                            "(Release.manifest.sig), compresses every file on all cores as icepatch2calc\n"
                            "keeps it, and runs icepatch2calc. Everything is checked before the release\n"
                            "number is taken; a refused release writes nothing.\n"
                            "\n"
                            "  --key <file>         the private key made by keygen\n"
                            "  --channel <name>     \"Public Release\", \"Internal Stable\" or \"Internal Testing\"\n"
                            "  --number <n>         the release number: above the channel's last one signed\n"
                            "                       with this key (kept in <private key>.releases), a decimal\n"
                            "                       without leading zeros, at most 9223372036854775807\n"
                            "  --allow-jump         takes a number more than 1,000,000 above the channel's\n"
                            "                       last: launchers never take a lower number than one they\n"
                            "                       installed, so the channel cannot go back below it\n"
                            "\n"
                            "The delta tool. A launcher applies a delta only with the xdelta at the top of\n"
                            "its installation that the release lists, so every release carries it: the\n"
                            "program as \"xdelta\" and the libraries it needs that a Debian desktop lacks\n"
                            "(libxdelta.so.2, libedsio.so.0), with the RUNPATH $ORIGIN (set by patchelf)\n"
                            "so that players need no xdelta package. A folder that holds other files under\n"
                            "these names is refused. Needs patchelf and ldd.\n"
                            "  --delta-tool <file>  the xdelta program to carry (default: xdelta on the\n"
                            "                       search path, Debian package xdelta)\n"
                            "  --no-delta-tool      carry none: installations of this release then cannot\n"
                            "                       apply the next release's delta\n"
                            "\n"
                            "A delta from the previous release, served by the prepatch server (the three\n"
                            "go together):\n"
                            "  --previous-archive <file>  the previous release's q/PublicRelease/assets.q\n"
                            "  --previous-version <v>     its asset version: the word in the assets.ver\n"
                            "                             beside that archive, which must say the same\n"
                            "  --prepatch <folder>        the prepatch tree to make: new or empty, outside\n"
                            "                             the release folder\n"
                            "\n"
                            "Serving (each on an address of the server's, here the loopback one):\n"
                            "  icepatch2server --IcePatch2.Endpoints=\"tcp -h 127.0.0.1 -p 3724\" <release folder>\n"
                            "  icepatch2server --IcePatch2.Endpoints=\"tcp -h 127.0.0.1 -p 6112\" <prepatch folder>\n"
                            "\n"
                            "Exit codes: 0 done, 1 failed, 2 a command line that makes no sense.\n";

// Looks at the raw arguments, before a parser has told options from values, so "--key --help"
// prints the help instead of taking "--help" as a file name. Whole arguments are compared, with
// case: "--help=release" or "-H" does not count.
bool printedHelp(const QStringList& arguments, const char* usage)
{
    if (!arguments.contains(QLatin1String("--help")) && !arguments.contains(QLatin1String("-h")))
        return false;
    // The temporary stream flushes when it is destroyed at the end of this statement, so the text
    // is written before the caller goes on.
    QTextStream(stdout) << usage;
    return true;
}

} // namespace Publish
