// SPDX-License-Identifier: GPL-2.0-only
#include "Commands.h"

#include "AtomicFiles.h"
#include "Delta.h"
#include "DeltaTool.h"
#include "ExternalTool.h"
#include "KeyFiles.h"
#include "ParallelCompression.h"
#include "Progress.h"
#include "PublishError.h"
#include "ReleaseNumbers.h"
#include "ReleaseRequest.h"
#include "ReleaseTree.h"

#include "launcher/release/ManifestWriter.h"
#include "launcher/release/ReleaseError.h"
#include "launcher/release/ReleasePath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <optional>

namespace Publish {

namespace {

// An asset version as the launcher reads an installed one: the first word of
// the version file, at most 20 bytes.
QString versionInFile(const QString& path)
{
    // simplified() turns each run of white space into one space and trims the ends, so "1.2
    // beta\n" gives "1.2". split() returns at least one part even for an empty file, which makes
    // constFirst() valid.
    const QByteArray words = readSmallFile(path, 4096).simplified();
    return QString::fromLatin1(words.split(' ').constFirst().left(20));
}

QString assetVersionOf(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("q/PublicRelease/assets.ver"));
    if (!QFileInfo(path).isFile())
        throw PublishError(
            QStringLiteral("%1 is missing: without it no installation knows its asset version, and none fetches a "
                           "delta")
                .arg(path));
    return versionInFile(path);
}

// Where a file or folder is, links resolved as far as it exists.
QString placeOf(const QString& path)
{
    // canonicalFilePath() is empty for a path that does not exist, as the prepatch folder may not
    // yet; the cleaned absolute path stands in. The closing slash makes whole names compare:
    // /srv/release/ does not start with /srv/rel/.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical) + u'/';
}

// A path counts as inside itself, so one folder given twice is caught as well.
bool isInside(const QString& inner, const QString& outer)
{
    return placeOf(inner).startsWith(placeOf(outer));
}

void requireReleaseFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        throw PublishError(QStringLiteral("the release folder %1 does not exist").arg(folder));
    if (!info.isDir())
        throw PublishError(QStringLiteral("the release folder %1 is not a directory").arg(folder));
}

// The previous archive's own version file, where the previous release has
// one, says which installations the delta is for: a delta named after another
// version would never be fetched.
void checkPreviousVersion(const ReleaseRequest& request, Progress& progress)
{
    // Looked for in the archive's own directory: /old/a.pack leads to /old/assets.ver. Its absence
    // is only noted, as the release can be made without it.
    const QString versionFile = QDir(QFileInfo(request.previousArchive).path()).filePath(QStringLiteral("assets.ver"));
    if (!QFileInfo(versionFile).isFile()) {
        progress.step(QStringLiteral("Note: there is no %1 beside the previous archive; its version is taken as "
                                     "given, %2")
                          .arg(versionFile, request.previousVersion));
        return;
    }
    const QString recorded = versionInFile(versionFile);
    if (recorded != request.previousVersion)
        throw PublishError(QStringLiteral("--previous-version is %1, but %2 says %3: the delta would be named for "
                                          "installations of version %1, and those of %3 would never fetch it")
                               .arg(request.previousVersion, versionFile, recorded));
}

// Only reads, so a refusal leaves both folders as they were. The version's form comes first as a
// matter of the command line; the archive must be known to be a file before its neighbour is
// looked for.
void checkDeltaInputs(const ReleaseRequest& request, Progress& progress)
{
    const QString problem = Launcher::assetVersionProblem(request.previousVersion);
    if (!problem.isEmpty())
        throw usageError(QStringLiteral("--previous-version \"%1\": %2").arg(request.previousVersion, problem));
    const QFileInfo previous(request.previousArchive);
    if (!previous.exists())
        throw PublishError(QStringLiteral("the previous archive %1 does not exist").arg(request.previousArchive));
    if (!previous.isFile())
        throw PublishError(QStringLiteral("the previous archive %1 is not a file").arg(request.previousArchive));
    checkPreviousVersion(request, progress);
    const QString newArchive = QDir(request.folder).filePath(Launcher::assetArchivePath);
    if (!QFileInfo(newArchive).isFile())
        throw PublishError(QStringLiteral("the release has no asset archive %1 to make a delta to").arg(newArchive));
    // With equal versions the delta would be named for installations that already report this
    // release's version.
    if (assetVersionOf(request.folder) == request.previousVersion)
        throw PublishError(QStringLiteral("the release's own asset version is %1, the version given as the "
                                          "previous one")
                               .arg(request.previousVersion));
    // Asked both ways, as isInside sees only one direction. A prepatch folder within the release
    // would itself be listed as part of the release.
    if (isInside(request.prepatchFolder, request.folder) || isInside(request.folder, request.prepatchFolder))
        throw usageError(QStringLiteral("the prepatch folder and the release folder must lie apart"));
    // Hidden and system entries count too, because PrepatchFolder later deletes whatever it finds
    // there if the release fails.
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
    // Whether the folder existed is noted before mkpath() makes it, since the destructor treats
    // the two cases differently. mkpath() also succeeds for a folder that is already there.
    explicit PrepatchFolder(QString path) : _path(std::move(path)), _existed(QFileInfo::exists(_path))
    {
        if (!QDir().mkpath(_path))
            throw PublishError(QStringLiteral("cannot make the prepatch folder %1").arg(_path));
    }
    // Runs on the way out of a failed release, as long as keep() was not called. A folder that was
    // there before is emptied but stays, with its owner and permissions.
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
            // isDir() follows links, so a link to a directory is told apart and removed as a link,
            // leaving its target alone.
            if (info.isDir() && !info.isSymLink())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }
    // A copy would have a destructor too, and would clear the folder while the other is still
    // using it.
    PrepatchFolder(const PrepatchFolder&) = delete;
    PrepatchFolder& operator=(const PrepatchFolder&) = delete;

    const QString& path() const { return _path; }
    // To be called once the signed manifest is in the folder; from then on the content must
    // outlive an error.
    void keep() { _done = true; }

private:
    // Declared before _existed, whose initialiser reads it; members are initialised in this order.
    QString _path;
    bool _existed;
    bool _done = false;
};

// Manifest first, signature second: writeManifestFiles relies on the positions.
QStringList manifestFilesIn(const QString& folder)
{
    return {QDir(folder).filePath(Launcher::manifestFileName), QDir(folder).filePath(Launcher::signatureFileName)};
}

// The signed manifest at the top of a tree, compressed like every other file.
// Both files are dated a second back: their copies, made at once, must be
// newer by a whole second for icepatch2calc to take them.
void writeManifestFiles(const QString& folder, const QByteArray& manifest, const QByteArray& signature)
{
    const QStringList files = manifestFilesIn(folder);
    writeAtomically(files[0], manifest);
    writeAtomically(files[1], signature);
    // If it is now second 12.4, the files are dated 11.4. compressFiles then finds that the next
    // second, 12.0, has passed, and makes copies dated in second 12 without waiting.
    const QDateTime past = QDateTime::currentDateTime().addSecs(-1);
    for (const QString& path : files) {
        QFile file(path);
        // Setting the time needs an open file, and ReadWrite opens it without emptying it as
        // WriteOnly would.
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(past, QFileDevice::FileModificationTime))
            throw PublishError(QStringLiteral("cannot date %1: %2").arg(path, file.errorString()));
    }
    // Without an output this Progress stays silent, so two small files do not appear as a step of
    // their own.
    Progress quiet(nullptr);
    compressFiles(files, quiet, QString());
}

// Comes after signing, when the release number is already taken. The message therefore asks for
// icepatch2calc alone to be run again, not the whole release.
void runCalc(const QString& calc, const QString& folder, qint64 number, Progress& progress)
{
    progress.step(
        QStringLiteral("Running icepatch2calc on %1 (it takes the compressed files as they are)").arg(folder));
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

// The delta tool the release is to carry, made and checked against the folder
// before anything is written.
std::optional<DeltaTool> preparedDeltaTool(const ReleaseRequest& request, Progress& progress)
{
    // Without a tool, releaseCommand neither places one nor names one in its summary.
    if (request.withoutDeltaTool)
        return std::nullopt;
    const QString program =
        request.deltaTool.isEmpty() ? findTool(deltaToolName, QStringLiteral("xdelta")) : request.deltaTool;
    progress.step(QStringLiteral("Preparing the delta tool from %1").arg(program));
    DeltaTool tool = DeltaTool::prepare(program);
    tool.checkFolder(request.folder);
    return tool;
}

// Must run after the delta tool is placed, so that the listing has its files. The directories and
// files go into the manifest in the listing's order.
void signedFiles(Launcher::ReleaseManifest& manifest, const QString& folder, Progress& progress)
{
    const ReleaseListing listing = listReleaseTree(folder);
    QStringList paths;
    for (const Launcher::ReleaseFile& file : listing.files)
        paths << QDir(folder).filePath(file.path);
    const std::vector<FileDigest> digests =
        compressFiles(paths, progress, QStringLiteral("Hashing and compressing on %1 cores").arg(compressionThreads()));
    manifest.directories = listing.directories;
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        // compressFiles returns its digests in the order of the paths, which were built from the
        // same listing, so index i means the same file in both.
        Launcher::ReleaseFile file = listing.files[i];
        file.size = digests[i].size;
        file.sha256 = digests[i].sha256;
        manifest.files.push_back(file);
    }
}

} // namespace

// Works in stages: checks, then the tool and the compressed copies, then the optional delta, then
// the signature, and last the manifest files and icepatch2calc. The manifest grows along the way,
// and what is signed is its final form. Every failure leaves as an exception; up to keep() it also
// clears the prepatch folder.
int releaseCommand(const QStringList& arguments)
{
    const std::optional<ReleaseRequest> parsed = parseReleaseRequest(arguments);
    if (!parsed)
        return 0;
    const ReleaseRequest& request = *parsed;
    Progress progress;

    // Everything is checked before anything is written or the number taken.
    requireReleaseFolder(request.folder);
    if (request.withDelta())
        checkDeltaInputs(request, progress);
    // Everything in the two folders is served to every player.
    if (isInside(request.keyPath, request.folder)
        || (request.withDelta() && isInside(request.keyPath, request.prepatchFolder)))
        throw PublishError(QStringLiteral("the private key %1 lies in a folder that would be served; keep it "
                                          "elsewhere")
                               .arg(request.keyPath));
    const Launcher::SigningKey key = readSigningKey(request.keyPath);
    ReleaseNumbers numbers(request.keyPath);
    // Only a check; the number is not used up until take(), so a release that fails in between can
    // be tried again with the same one.
    numbers.requireAbove(request.channel, request.number, request.allowJump);
    // Looked up now although it runs last, so that a missing package shows before hours of work
    // and not after signing.
    const QString calc = findTool(QStringLiteral("icepatch2calc"), QStringLiteral("zeroc-icepatch2"));
    const std::optional<DeltaTool> deltaTool = preparedDeltaTool(request, progress);
    // The result is not used: a tree that cannot be listed is to be refused before the tool is
    // placed in it. signedFiles lists again, with the tool's files.
    listReleaseTree(request.folder);

    // Before the hashing, so that the manifest covers the tool, and before the delta, which is
    // made with this very copy.
    if (deltaTool)
        deltaTool->placeInto(request.folder);
    Launcher::ReleaseManifest manifest;
    manifest.channel = request.channel;
    manifest.release = request.number;
    signedFiles(manifest, request.folder, progress);

    // Declared out here so that it lives to the end of the function and its destructor covers the
    // signing and writing below.
    std::optional<PrepatchFolder> prepatch;
    if (request.withDelta()) {
        // The entry signedFiles has just filled in, so the delta is made for the size and hash
        // that will be signed. The pointer stays valid because no more files are added to the
        // manifest.
        const Launcher::ReleaseFile* archive = manifest.file(Launcher::assetArchivePath);
        if (!archive)
            throw PublishError(
                QStringLiteral("the release lists no %1 to make a delta to").arg(Launcher::assetArchivePath));
        prepatch.emplace(request.prepatchFolder);
        progress.step(QStringLiteral("Making the delta from asset version %1 with the release's %2")
                          .arg(request.previousVersion, deltaToolName));
        const Launcher::ReleaseDelta delta =
            makeDelta(QDir(request.folder).filePath(deltaToolName), request.previousArchive, request.previousVersion,
                      QDir(request.folder).filePath(Launcher::assetArchivePath), *archive, prepatch->path());
        manifest.deltas.push_back(delta);
        // The delta did not exist when the release was compressed, and it lies in the other
        // folder, so it gets its own step.
        compressFiles({QDir(prepatch->path()).filePath(delta.path())}, progress,
                      QStringLiteral("Compressing the delta on %1 cores").arg(compressionThreads()));
    }

    progress.step(QStringLiteral("Signing release %1 of \"%2\"").arg(request.number).arg(request.channel));
    // Kept as bytes, because the signature holds for exactly these: both trees get this array, and
    // the manifest is not written out a second time.
    QByteArray bytes;
    QByteArray signature;
    try {
        bytes = Launcher::writeManifest(manifest);
        signature = key.sign(bytes);
    } catch (const Launcher::ReleaseError& error) {
        throw PublishError(QStringLiteral("cannot make the manifest: %1").arg(error.reason()));
    }
    // After signing, so that a failed signature uses up no number, and before the files are
    // written, so that no signed manifest lies in a folder without its number being recorded.
    numbers.take(request.channel, request.number);
    writeManifestFiles(request.folder, bytes, signature);
    if (prepatch) {
        writeManifestFiles(prepatch->path(), bytes, signature);
        // From here a failing icepatch2calc must not delete the tree, since the operator is told
        // to run the tool on it again.
        prepatch->keep();
    }
    runCalc(calc, request.folder, request.number, progress);
    if (prepatch)
        runCalc(calc, prepatch->path(), request.number, progress);

    QTextStream out(stdout);
    out << "Signed release " << request.number << " of \"" << request.channel << "\": " << manifest.files.size()
        << " files in " << manifest.directories.size() << " directories\n";
    if (deltaTool)
        out << "Delta tool: " << deltaTool->names().join(QStringLiteral(", ")) << " (from " << deltaTool->program()
            << ")\n";
    for (const Launcher::ReleaseDelta& delta : manifest.deltas)
        out << "Delta from asset version " << delta.fromVersion << ": " << delta.path() << " (" << delta.size
            << " bytes)\n";
    out << "Release tree ready to serve: " << request.folder << '\n';
    if (prepatch)
        out << "Prepatch tree ready to serve: " << prepatch->path() << '\n';
    out << "Back up " << request.keyPath << " and " << numbers.path() << " together.\n";
    return 0;
}

} // namespace Publish
