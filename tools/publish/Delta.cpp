// SPDX-License-Identifier: GPL-2.0-only
#include "Delta.h"

#include "ExternalTool.h"
#include "PublishError.h"
#include "ReleaseTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace Publish {

Launcher::ReleaseDelta makeDelta(const QString& tool, const QString& previousArchive, const QString& previousVersion,
                                 const QString& newArchive, const Launcher::ReleaseFile& archive,
                                 const QString& prepatchFolder)
{
    const Launcher::ReleaseDelta named{previousVersion, 0, {}};
    const QString target = QDir(prepatchFolder).filePath(named.path());
    if (!QDir().mkpath(QFileInfo(target).path()))
        throw PublishError(QStringLiteral("cannot make the directory of %1").arg(target));

    // The delta and its trial result are made beside their place, so that the
    // delta is put there by a rename, and removed with the directory when any
    // step fails.
    QTemporaryDir work(QDir(prepatchFolder).filePath(QStringLiteral(".tavren-publish-XXXXXX")));
    if (!work.isValid())
        throw PublishError(
            QStringLiteral("cannot make a working directory in %1: %2").arg(prepatchFolder, work.errorString()));
    const QString delta = work.filePath(QStringLiteral("delta"));
    const QString trial = work.filePath(QStringLiteral("trial"));

    // xdelta ends with 1 when the two files differ, which they usually do.
    runTool(tool,
            {QStringLiteral("delta"), QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("64M"),
             previousArchive, newArchive, delta},
            {0, 1});
    if (!QFileInfo(delta).isFile())
        throw PublishError(QStringLiteral("xdelta delta wrote no delta"));
    runTool(tool,
            {QStringLiteral("patch"), QStringLiteral("-m"), QStringLiteral("64M"), delta, previousArchive, trial});
    const FileDigest result = digestOf(trial);
    if (result.sha256 != archive.sha256 || result.size != archive.size)
        throw PublishError(QStringLiteral("the delta made by xdelta does not turn %1 into %2; the archive may have "
                                          "changed meanwhile")
                               .arg(previousArchive, newArchive));

    const FileDigest digest = digestOf(delta);
    if (!QFile::rename(delta, target))
        throw PublishError(QStringLiteral("cannot move the delta to %1").arg(target));
    return Launcher::ReleaseDelta{previousVersion, digest.size, digest.sha256};
}

} // namespace Publish
