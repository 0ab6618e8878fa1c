// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/InUseReplacement.h"

#include "launcher/core/StatusLog.h"
#include "launcher/fileops/FileCompare.h"
#include "launcher/installation/InstallRoot.h"

#include <exception>
#include <memory>

namespace Launcher {

namespace {

std::string local(const QString& name)
{
    return name.toStdString();
}

bool isFile(const InstallRoot& root, const QString& name)
{
    try {
        return root.status(local(name)).kind == InstallRoot::Kind::File;
    } catch (const std::exception&) {
        return false;
    }
}

bool nameTaken(const InstallRoot& root, const QString& name)
{
    try {
        return root.status(local(name)).kind != InstallRoot::Kind::Missing;
    } catch (const std::exception&) {
        return true;
    }
}

// Where the displaced file moved away rather than took a second name (Windows)
// and the new one could not take its place, it goes back: the program keeps
// its name.
void restoreDisplaced(const InstallRoot& root, const QString& dstFile, const QString& oldFile)
{
    if (nameTaken(root, dstFile) || !isFile(root, oldFile))
        return;
    try {
        root.linkAsBackup(local(oldFile), local(dstFile));
    } catch (const std::exception&) {
        // Reported with the failed replacement; the next run finds the old
        // file under the backup's name.
    }
}

} // namespace

InUseReplacement copyFileInUse(StatusLog& log, const InstallRoot& root, const QString& srcFile, const QString& dstFile,
                               const QString& oldFile)
{
    // Only a regular file is a delivered replacement; anything else under its
    // name (debris of an earlier run, a link) is not the server's.
    if (!isFile(root, srcFile))
        return InUseReplacement::Unneeded;
    if (FileCompare(log, srcFile, dstFile))
        return InUseReplacement::Unneeded;

    // The whole new program is on disk under a temporary name before any
    // name changes: a full disk or a read error ends here, with everything as
    // it was.
    std::unique_ptr<InstallRoot::PartFile> copy;
    unsigned mode = 0;
    try {
        mode = root.mode(local(srcFile));
        copy = root.copyToPart(local(srcFile), local(dstFile));
    } catch (const std::exception&) {
        log.addLine(QStringLiteral("Error: Renaming %1 to %2 failed: Couldn't copy %3 to %4")
                        .arg(srcFile, dstFile, srcFile, dstFile));
        return InUseReplacement::Failed;
    }

    if (nameTaken(root, oldFile)) {
        try {
            root.removeFile(local(oldFile));
        } catch (const std::exception&) {
            log.addLine(
                QStringLiteral("Warning: Renaming %1 to %2 failed: Couldn't delete %3").arg(srcFile, dstFile, oldFile));
        }
    }
    // The displaced program keeps its own name while it gets the backup's.
    try {
        root.linkAsBackup(local(dstFile), local(oldFile));
    } catch (const std::exception&) {
        log.addLine(QStringLiteral("Warning: Renaming %1 to %2 failed: Couldn't move %3 to %4")
                        .arg(srcFile, dstFile, dstFile, oldFile));
    }

    try {
        copy->commitWithMode(mode);
        const std::string name = local(dstFile);
        const std::size_t slash = name.rfind('/');
        root.syncDirectory(slash == std::string::npos ? std::string(".") : name.substr(0, slash));
    } catch (const std::exception&) {
        restoreDisplaced(root, dstFile, oldFile);
        log.addLine(QStringLiteral("Error: Renaming %1 to %2 failed: Couldn't copy %3 to %4")
                        .arg(srcFile, dstFile, srcFile, dstFile));
        return InUseReplacement::Failed;
    }
    log.addLine(QStringLiteral("Successfully copied %1 to %2").arg(srcFile, dstFile));
    return InUseReplacement::Replaced;
}

void removeLeftoverSwaps(const InstallRoot& root, const QStringList& files)
{
    for (const QString& file : files) {
        const std::string name = local(file);
        const std::size_t slash = name.rfind('/');
        const std::string part = slash == std::string::npos
            ? InstallRoot::partNameFor(name)
            : name.substr(0, slash + 1) + InstallRoot::partNameFor(name.substr(slash + 1));
        try {
            if (root.status(part).kind == InstallRoot::Kind::File)
                root.removeFile(part);
        } catch (const std::exception&) {
            // Tried again by the next run.
        }
    }
}

} // namespace Launcher
