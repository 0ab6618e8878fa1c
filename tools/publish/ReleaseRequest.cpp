// SPDX-License-Identifier: GPL-2.0-only
#include "ReleaseRequest.h"

#include "PublishError.h"
#include "ReleaseNumbers.h"
#include "Usage.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace Publish {

namespace {

// The patch channels a launcher can be set to; a manifest for any other name
// would be refused by every installation.
const QStringList channels{QStringLiteral("Public Release"), QStringLiteral("Internal Stable"),
                           QStringLiteral("Internal Testing")};

// An empty path stays empty because ReleaseRequest reads emptiness as "not given". Otherwise
// cleanPath also resolves dot parts by text alone: "../rel" seen from /srv becomes /rel.
QString absolute(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A non-empty value name is what makes QCommandLineOption expect a value; without one the option
// is a plain switch.
QCommandLineOption option(const char* name, const char* value = nullptr)
{
    return value ? QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(value))
                 : QCommandLineOption(QString::fromLatin1(name), QString());
}

} // namespace

// Works in two stages: the parser splits the arguments by syntax, then the checks after it decide
// whether the options fit together. Whether the named files and folders exist is not tested here.
std::optional<ReleaseRequest> parseReleaseRequest(const QStringList& arguments)
{
    // Asked before parsing, so that help works without the required options and even beside an
    // unknown one.
    if (printedHelp(arguments, releaseUsage))
        return std::nullopt;
    QCommandLineParser parser;
    const QCommandLineOption key = option("key", "file");
    const QCommandLineOption channel = option("channel", "name");
    const QCommandLineOption number = option("number", "n");
    const QCommandLineOption allowJump = option("allow-jump");
    const QCommandLineOption deltaTool = option("delta-tool", "file");
    const QCommandLineOption noDeltaTool = option("no-delta-tool");
    const QCommandLineOption previousArchive = option("previous-archive", "file");
    const QCommandLineOption previousVersion = option("previous-version", "version");
    const QCommandLineOption prepatch = option("prepatch", "folder");
    parser.addOptions(
        {key, channel, number, allowJump, deltaTool, noDeltaTool, previousArchive, previousVersion, prepatch});
    // QCommandLineParser skips the first element as the program's name, so one is put in front;
    // without it the first real argument would be lost. Unlike process, parse returns on an error,
    // which lets the usage error carry it to the caller.
    if (!parser.parse(QStringList{QStringLiteral("tavren-publish release")} + arguments))
        throw usageError(parser.errorText());
    for (const QCommandLineOption& required : {key, channel, number}) {
        if (!parser.isSet(required))
            throw usageError(QStringLiteral("release needs --%1").arg(required.names().constFirst()));
    }
    // This also catches a channel name left unquoted: in "--channel Public Release folder" the
    // channel is "Public", and "Release" and "folder" are two positional arguments.
    if (parser.positionalArguments().size() != 1)
        throw usageError(QStringLiteral("release takes one release folder"));

    ReleaseRequest request;
    request.folder = absolute(parser.positionalArguments().constFirst());
    request.keyPath = absolute(parser.value(key));
    request.channel = parser.value(channel);
    if (!channels.contains(request.channel))
        throw usageError(QStringLiteral("--channel is one of \"%1\"").arg(channels.join(QStringLiteral("\", \""))));
    request.number = parseReleaseNumber(parser.value(number));
    request.allowJump = parser.isSet(allowJump);
    request.deltaTool = absolute(parser.value(deltaTool));
    request.withoutDeltaTool = parser.isSet(noDeltaTool);
    if (request.withoutDeltaTool && parser.isSet(deltaTool))
        throw usageError(QStringLiteral("--delta-tool and --no-delta-tool contradict each other"));
    // Each isSet counts as 0 or 1, so 0 means no delta, 3 a complete one, and 1 or 2 an incomplete
    // one that is refused.
    const int deltaOptions =
        int(parser.isSet(previousArchive)) + int(parser.isSet(previousVersion)) + int(parser.isSet(prepatch));
    if (deltaOptions != 0 && deltaOptions != 3)
        throw usageError(QStringLiteral("a delta needs --previous-archive, --previous-version and --prepatch"));
    if (deltaOptions == 3 && request.withoutDeltaTool)
        throw usageError(QStringLiteral("a release with a delta carries the delta tool: leave out --no-delta-tool"));
    // Options that were not given yield empty strings, which is how withDelta comes to be false
    // for a release without a delta.
    request.previousArchive = absolute(parser.value(previousArchive));
    request.previousVersion = parser.value(previousVersion);
    request.prepatchFolder = absolute(parser.value(prepatch));
    return request;
}

} // namespace Publish
