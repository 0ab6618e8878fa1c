// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/trust/TrustedRelease.h"

#include "launcher/core/PlatformError.h"
#include "launcher/installation/InstallRoot.h"
#include "launcher/installation/ReadOnlyFile.h"
#include "launcher/release/ReleaseError.h"
#include "launcher/release/Sha256.h"
#include "launcher/release/SignedManifest.h"
#include "launcher/trust/ManifestAdmission.h"
#include "launcher/trust/ReleaseRefused.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include <vector>

namespace Launcher {

namespace {

// A link anywhere on the way could lead the check, and the use after it, to a
// file outside the installation.
bool reachedThroughLink(const QString& file)
{
    // For "a/b/c.dll" this tests "a/b/c.dll", then "a/b", then "a". An absolute path ends when
    // cutting at its leading slash leaves an empty text.
    QString path = file;
    while (!path.isEmpty() && path != QLatin1String(".") && path != QLatin1String("/")) {
        if (QFileInfo(path).isSymLink())
            return true;
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash < 0)
            break;
        path.truncate(slash);
    }
    return false;
}

QByteArray sha256OfFile(ReadOnlyFile& file)
{
    file.adviseSequential();
    Sha256 hash;
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const std::size_t read = file.read(buffer.data(), buffer.size());
        hash.add(buffer.data(), qsizetype(read));
        // A read that does not fill the buffer is taken as the end of the file. A file of 2.5 MiB
        // takes three reads; one of exactly 1 MiB takes a second read that returns 0 and adds
        // nothing to the hash.
        if (read < buffer.size())
            return hash.result();
    }
}

} // namespace

TrustedRelease::TrustedRelease(ReleaseManifest manifest, QByteArray manifestBytes, QByteArray signature)
    : _manifest(std::move(manifest)), _manifestBytes(std::move(manifestBytes)), _signature(std::move(signature))
{}

std::shared_ptr<const TrustedRelease> TrustedRelease::verify(const QByteArray& manifest, const QByteArray& signature,
                                                             const PublicKey& key, const QString& channel,
                                                             qint64 highestReleaseSeen)
{
    try {
        // The constructor is private, so std::make_shared could not call it. The raw bytes are
        // kept beside the parsed manifest because admission() needs their exact sizes and hashes.
        return std::shared_ptr<const TrustedRelease>(new TrustedRelease(
            readSignedManifest(manifest, signature, key, channel, highestReleaseSeen), manifest, signature));
    } catch (const ReleaseError& error) {
        // Callers in this directory handle only ReleaseRefused, so the manifest reader's error is
        // passed on as one with its reason unchanged.
        throw ReleaseRefused(error.reason());
    }
}

QString TrustedRelease::fileProblem(const QString& file, const QString& releasePath) const
{
    // The two paths may differ: releasePath picks the manifest entry, and file is the one whose
    // content is read and named in the message.
    const ReleaseFile* listed = _manifest.file(releasePath);
    if (!listed)
        return QStringLiteral("%1 is not part of release %2").arg(file).arg(_manifest.release);
    return contentProblem(file, listed->size, listed->sha256);
}

QString TrustedRelease::deltaProblem(const QString& fromVersion) const
{
    const ReleaseDelta* listed = _manifest.deltaFrom(fromVersion);
    // Without an entry there is no listed path to name, so the message builds one from the
    // version.
    if (!listed)
        return QStringLiteral("%1 is not part of release %2").arg(deltaPathFor(fromVersion)).arg(_manifest.release);
    return contentProblem(listed->path(), listed->size, listed->sha256);
}

QString TrustedRelease::contentProblem(const QString& file, qint64 size, const QByteArray& sha256) const
{
    // Relative paths are looked up below the installation root; only absolute ones are opened
    // directly further down.
    if (!QDir::isAbsolutePath(file))
        return installedContentProblem(file, size, sha256);
    // A program outside the installation (a tool on the search path).
    if (reachedThroughLink(file))
        return QStringLiteral("%1 is reached through a symbolic link").arg(file);
    try {
        ReadOnlyFile content(file, QStringLiteral("releaseCheck"));
        // The size is compared first, so a file of the wrong length is turned down without being
        // hashed.
        if (content.size() != size || sha256OfFile(content) != sha256)
            return QStringLiteral("%1 is not the file of release %2").arg(file).arg(_manifest.release);
    } catch (const PlatformError& error) {
        return describeError(error);
    } catch (const ReleaseError& error) {
        return error.reason();
    }
    return QString();
}

// The file is read through the installation's door, as it is used: a link
// on the way, swapped in after the check, could not redirect a read by path,
// because nothing is read by path.
QString TrustedRelease::installedContentProblem(const QString& file, qint64 size, const QByteArray& sha256) const
{
    try {
        const InstallRoot root(".");
        const std::string relative = file.toStdString();
        const InstallRoot::Status status = root.status(relative);
        // A missing file is looked at once more by path, so that a link on the way is named as the
        // cause. This second look only chooses the message, as both outcomes are refusals.
        if (status.kind == InstallRoot::Kind::Symlink
            || (status.kind == InstallRoot::Kind::Missing && reachedThroughLink(file)))
            return QStringLiteral("%1 is reached through a symbolic link").arg(file);
        if (status.kind == InstallRoot::Kind::Missing)
            return QStringLiteral("%1 is missing").arg(file);
        // A directory or anything else that is no plain file gets the same answer as a wrong size,
        // before any content is read.
        if (status.kind != InstallRoot::Kind::File || status.size != std::uint64_t(size))
            return QStringLiteral("%1 is not the file of release %2").arg(file).arg(_manifest.release);
        Sha256 hash;
        // The content goes into the hash piece by piece, so a large file is never held in memory
        // whole.
        root.readFile(relative, [&](const unsigned char* data, std::size_t length) {
            hash.add(reinterpret_cast<const char*>(data), qsizetype(length));
        });
        if (hash.result() != sha256)
            return QStringLiteral("%1 is not the file of release %2").arg(file).arg(_manifest.release);
    } catch (const ReleaseError& error) {
        return error.reason();
    } catch (const std::exception& error) {
        // A failure to open or read becomes the problem text. It must not end in an empty text,
        // which callers take as a match.
        return QString::fromStdString(error.what());
    }
    return QString();
}

std::optional<QString> TrustedRelease::firstMismatch() const
{
    // Files are checked in the manifest's order and hashed in full until one fails, so an intact
    // installation costs a read of every listed file. Directories, deltas and files the manifest
    // does not list are not looked at.
    for (const ReleaseFile& listed : _manifest.files) {
        const QString problem = contentProblem(listed.path, listed.size, listed.sha256);
        if (!problem.isEmpty())
            return problem;
    }
    return std::nullopt;
}

std::shared_ptr<const ContentAdmission> TrustedRelease::admission() const
{
    // The admission copies the paths, sizes and hashes it needs, so it stays usable after this
    // release is gone.
    return std::make_shared<ManifestAdmission>(_manifest, _manifestBytes, _signature);
}

InstalledFileCheck TrustedRelease::checkAgainst(std::shared_ptr<const TrustedRelease> release)
{
    // The release was verified once, before this call, and each check uses that same manifest,
    // whereas installedReleaseCheck reads and verifies the installed one at every call.
    return [release = std::move(release)](const QString& file, const QString& releasePath) {
        return release->fileProblem(file, releasePath);
    };
}

} // namespace Launcher
