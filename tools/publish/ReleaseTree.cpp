// SPDX-License-Identifier: GPL-2.0-only
#include "ReleaseTree.h"

#include "PublishError.h"

#include "launcher/release/ReleasePath.h"
#include "launcher/release/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Publish {

namespace {

// Walks a release folder into one flat listing of relative paths, and separately computes the size
// and SHA-256 of a single file. listReleaseTree starts listDirectory at the root; it calls itself
// for each subdirectory, appending to the same listing, and an entry it cannot accept ends the
// walk with an exception. digestOf reads in blocks of 1 MiB, so its memory use does not grow with
// the file.
constexpr qint64 blockSize = qint64(1) << 20;

void listDirectory(const QDir& root, const QString& directory, ReleaseListing& listing)
{
    // Hidden and System bring in dot files, pipes, devices and broken links, so that these reach
    // the checks instead of being passed over silently.
    const QFileInfoList entries = QDir(directory).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = root.relativeFilePath(entry.filePath());
        // A directory left out here is skipped with all it holds, as the walk never enters it.
        if (Launcher::isLeftOutOfRelease(path))
            continue;
        const QString problem = Launcher::releasePathProblem(path);
        if (!problem.isEmpty())
            throw PublishError(QStringLiteral("cannot publish %1: %2").arg(entry.filePath(), problem));
        // Must come before isDir and isFile, which follow a link and answer for its target.
        if (entry.isSymLink())
            throw PublishError(
                QStringLiteral("%1 is a symbolic link; put the file or directory itself there").arg(entry.filePath()));
        if (entry.isDir()) {
            listing.directories << path;
            listDirectory(root, entry.filePath(), listing);
        } else if (entry.isFile()) {
            listing.files.push_back(
                Launcher::ReleaseFile{path, 0, entry.permissions().testFlag(QFileDevice::ExeOwner), {}});
        } else {
            throw PublishError(QStringLiteral("%1 is neither a file nor a directory").arg(entry.filePath()));
        }
    }
}

} // namespace

FileDigest digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    Launcher::Sha256 hash;
    FileDigest digest;
    QByteArray block(blockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(block.data(), blockSize);
        if (count < 0)
            throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        if (count == 0)
            break;
        // A read may return less than a full block, so only count bytes are valid.
        hash.add(block.constData(), count);
        digest.size += count;
    }
    digest.sha256 = hash.result();
    return digest;
}

ReleaseListing listReleaseTree(const QString& folder)
{
    const QDir root(QFileInfo(folder).absoluteFilePath());
    ReleaseListing listing;
    listDirectory(root, root.path(), listing);
    return listing;
}

} // namespace Publish
