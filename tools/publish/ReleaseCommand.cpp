// SPDX-License-Identifier: GPL-2.0-only
#include "Commands.h"

#include "AtomicFiles.h"
#include "Delta.h"
#include "ExternalTool.h"
#include "KeyFiles.h"
#include "PublishError.h"
#include "ReleaseNumbers.h"
#include "ReleaseTree.h"

#include "launcher/release/ManifestWriter.h"
#include "launcher/release/ReleaseError.h"
#include "launcher/release/ReleasePath.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <optional>

namespace Publish {

namespace {

// The patch channels a launcher can be set to; a manifest for any other name
// would be refused by every installation.
const QStringList channels{QStringLiteral("Public Release"), QStringLiteral("Internal Stable"),
                           QStringLiteral("Internal Testing")};

struct ReleaseRequest {
    QString folder;
    QString keyPath;
    QString channel;
    qint64 number = 0;
    // All three empty for a release without a delta.
    QString previousArchive;
    QString previousVersion;
    QString prepatchFolder;

    bool withDelta() const { return !prepatchFolder.isEmpty(); }
};

// Paths go to the tools absolute, so that none can be taken for an option.
QString absolute(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

qint64 releaseNumber(const QString& text)
{
    const bool digits = !text.isEmpty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const qint64 number = digits ? text.toLongLong() : 0;
    if (number <= 0)
        throw usageError(QStringLiteral("--number takes a positive whole number, not \"%1\"").arg(text));
    return number;
}

ReleaseRequest parseRequest(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The private key's PEM file."),
                                 QStringLiteral("file"));
    const QCommandLineOption channel(QStringLiteral("channel"), QStringLiteral("The patch channel."),
                                     QStringLiteral("name"));
    const QCommandLineOption number(QStringLiteral("number"), QStringLiteral("The release number."),
                                    QStringLiteral("n"));
    const QCommandLineOption previousArchive(QStringLiteral("previous-archive"),
                                             QStringLiteral("The previous release's asset archive."),
                                             QStringLiteral("file"));
    const QCommandLineOption previousVersion(QStringLiteral("previous-version"),
                                             QStringLiteral("The previous release's asset version."),
                                             QStringLiteral("version"));
    const QCommandLineOption prepatch(QStringLiteral("prepatch"), QStringLiteral("The prepatch tree to make."),
                                      QStringLiteral("folder"));
    parser.addOptions({key, channel, number, previousArchive, previousVersion, prepatch});
    if (!parser.parse(QStringList{QStringLiteral("tavren-publish release")} + arguments))
        throw usageError(parser.errorText());
    for (const QCommandLineOption& required : {key, channel, number}) {
        if (!parser.isSet(required))
            throw usageError(QStringLiteral("release needs --%1").arg(required.names().constFirst()));
    }
    if (parser.positionalArguments().size() != 1)
        throw usageError(QStringLiteral("release takes one release folder"));

    ReleaseRequest request;
    request.folder = absolute(parser.positionalArguments().constFirst());
    request.keyPath = parser.value(key);
    request.channel = parser.value(channel);
    if (!channels.contains(request.channel))
        throw usageError(QStringLiteral("--channel is one of \"%1\"").arg(channels.join(QStringLiteral("\", \""))));
    request.number = releaseNumber(parser.value(number));
    const int deltaOptions =
        int(parser.isSet(previousArchive)) + int(parser.isSet(previousVersion)) + int(parser.isSet(prepatch));
    if (deltaOptions != 0 && deltaOptions != 3)
        throw usageError(QStringLiteral("a delta needs --previous-archive, --previous-version and --prepatch"));
    request.previousArchive = absolute(parser.value(previousArchive));
    request.previousVersion = parser.value(previousVersion);
    request.prepatchFolder = absolute(parser.value(prepatch));
    return request;
}

// The release's own asset version, read as the launcher reads an installed one:
// the first word of the version file, at most 20 bytes.
QString assetVersionOf(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("q/PublicRelease/assets.ver"));
    if (!QFileInfo(path).isFile())
        throw PublishError(
            QStringLiteral("%1 is missing: without it no installation knows its asset version, and none fetches a "
                           "delta")
                .arg(path));
    const QByteArray words = readSmallFile(path, 4096).simplified();
    return QString::fromLatin1(words.split(' ').constFirst().left(20));
}

// Where a file or folder is, links resolved as far as it exists.
QString placeOf(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical) + u'/';
}

bool isInside(const QString& inner, const QString& outer)
{
    return placeOf(inner).startsWith(placeOf(outer));
}

void checkDeltaInputs(const ReleaseRequest& request)
{
    const QString problem = Launcher::assetVersionProblem(request.previousVersion);
    if (!problem.isEmpty())
        throw usageError(QStringLiteral("--previous-version \"%1\": %2").arg(request.previousVersion, problem));
    if (!QFileInfo(request.previousArchive).isFile())
        throw PublishError(QStringLiteral("the previous archive %1 is not a file").arg(request.previousArchive));
    const QString newArchive = QDir(request.folder).filePath(Launcher::assetArchivePath);
    if (!QFileInfo(newArchive).isFile())
        throw PublishError(QStringLiteral("the release has no asset archive %1 to make a delta to").arg(newArchive));
    if (assetVersionOf(request.folder) == request.previousVersion)
        throw PublishError(QStringLiteral("the release's own asset version is %1, the version given as the "
                                          "previous one")
                               .arg(request.previousVersion));
    if (isInside(request.prepatchFolder, request.folder) || isInside(request.folder, request.prepatchFolder))
        throw usageError(QStringLiteral("the prepatch folder and the release folder must lie apart"));
    const QFileInfo prepatch(request.prepatchFolder);
    if (prepatch.exists()
        && (!prepatch.isDir()
            || !QDir(request.prepatchFolder)
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)))
        throw PublishError(QStringLiteral("the prepatch folder %1 must be new or empty").arg(request.prepatchFolder));
}

// Takes away what a failed release put into the prepatch folder, which was
// new or empty before.
class PrepatchFolder {
public:
    explicit PrepatchFolder(QString path) : _path(std::move(path)), _existed(QFileInfo::exists(_path))
    {
        if (!QDir().mkpath(_path))
            throw PublishError(QStringLiteral("cannot make the prepatch folder %1").arg(_path));
    }
    ~PrepatchFolder()
    {
        if (_done)
            return;
        if (!_existed) {
            QDir(_path).removeRecursively();
            return;
        }
        const QStringList entries =
            QDir(_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            const QFileInfo info(QDir(_path).filePath(entry));
            if (info.isDir() && !info.isSymLink())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }
    PrepatchFolder(const PrepatchFolder&) = delete;
    PrepatchFolder& operator=(const PrepatchFolder&) = delete;

    const QString& path() const { return _path; }
    void keep() { _done = true; }

private:
    QString _path;
    bool _existed;
    bool _done = false;
};

void writeManifestFiles(const QString& folder, const QByteArray& manifest, const QByteArray& signature)
{
    writeAtomically(QDir(folder).filePath(Launcher::manifestFileName), manifest);
    writeAtomically(QDir(folder).filePath(Launcher::signatureFileName), signature);
}

void runCalc(const QString& calc, const QString& folder, qint64 number)
{
    try {
        runTool(calc, {folder});
    } catch (const PublishError& error) {
        throw PublishError(error.message()
                           + QStringLiteral("\nThe manifest of release %1 is signed and in place; fix the problem, "
                                            "then run icepatch2calc on %2 again.")
                                 .arg(number)
                                 .arg(folder));
    }
}

} // namespace

int releaseCommand(const QStringList& arguments)
{
    const ReleaseRequest request = parseRequest(arguments);
    if (!QFileInfo(request.folder).isDir())
        throw PublishError(QStringLiteral("the release folder %1 is not a directory").arg(request.folder));
    if (request.withDelta())
        checkDeltaInputs(request);
    // Everything in the two folders is served to every player.
    if (isInside(request.keyPath, request.folder)
        || (request.withDelta() && isInside(request.keyPath, request.prepatchFolder)))
        throw PublishError(QStringLiteral("the private key %1 lies in a folder that would be served; keep it "
                                          "elsewhere")
                               .arg(request.keyPath));
    const Launcher::SigningKey key = readSigningKey(request.keyPath);
    ReleaseNumbers numbers(request.keyPath);
    numbers.requireAbove(request.channel, request.number);
    const QString calc = findTool(QStringLiteral("icepatch2calc"), QStringLiteral("zeroc-icepatch2"));
    if (request.withDelta())
        findTool(QStringLiteral("xdelta"), QStringLiteral("xdelta"));

    Launcher::ReleaseManifest manifest;
    manifest.channel = request.channel;
    manifest.release = request.number;
    scanReleaseTree(request.folder, manifest);

    std::optional<PrepatchFolder> prepatch;
    if (request.withDelta()) {
        const Launcher::ReleaseFile* archive = manifest.file(Launcher::assetArchivePath);
        if (!archive)
            throw PublishError(
                QStringLiteral("the release lists no %1 to make a delta to").arg(Launcher::assetArchivePath));
        prepatch.emplace(request.prepatchFolder);
        manifest.deltas.push_back(makeDelta(request.previousArchive, request.previousVersion,
                                            QDir(request.folder).filePath(Launcher::assetArchivePath), *archive,
                                            prepatch->path()));
    }

    QByteArray bytes;
    QByteArray signature;
    try {
        bytes = Launcher::writeManifest(manifest);
        signature = key.sign(bytes);
    } catch (const Launcher::ReleaseError& error) {
        throw PublishError(QStringLiteral("cannot make the manifest: %1").arg(error.reason()));
    }
    numbers.take(request.channel, request.number);
    writeManifestFiles(request.folder, bytes, signature);
    if (prepatch) {
        writeManifestFiles(prepatch->path(), bytes, signature);
        prepatch->keep();
    }
    runCalc(calc, request.folder, request.number);
    if (prepatch)
        runCalc(calc, prepatch->path(), request.number);

    QTextStream out(stdout);
    out << "Signed release " << request.number << " of \"" << request.channel << "\": " << manifest.files.size()
        << " files in " << manifest.directories.size() << " directories\n";
    for (const Launcher::ReleaseDelta& delta : manifest.deltas)
        out << "Delta from asset version " << delta.fromVersion << ": " << delta.path() << " (" << delta.size
            << " bytes)\n";
    out << "Release tree ready to serve: " << request.folder << '\n';
    if (prepatch)
        out << "Prepatch tree ready to serve: " << prepatch->path() << '\n';
    return 0;
}

} // namespace Publish
