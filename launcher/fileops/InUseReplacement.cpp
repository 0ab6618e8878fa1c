#include "launcher/fileops/InUseReplacement.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/FileCompare.h"
#include "launcher/fileops/FileMoves.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace Launcher {

namespace {

const QString operationName = QStringLiteral("copyFileInUse");

template<typename Step>
bool succeeds(Step step)
{
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool copyFileInUse(WindowBridge& window, const QString& srcFile, const QString& dstFile, const QString& oldFile)
{
    if (!QFileInfo::exists(srcFile))
        return false;
    if (FileCompare(window, srcFile, dstFile))
        return false;

    if (nameTaken(oldFile) && !QFile::remove(oldFile))
        window.AddStatusText(
            QStringLiteral("Warning: Renaming %1 to %2 failed: Couldn't delete %3").arg(srcFile, dstFile, oldFile));

    if (!succeeds([&] { moveWithoutReplacing(dstFile, oldFile, operationName); }))
        window.AddStatusText(QStringLiteral("Warning: Renaming %1 to %2 failed: Couldn't move %3 to %4")
                                 .arg(srcFile, dstFile, dstFile, oldFile));

    if (succeeds([&] { copyReplacing(srcFile, dstFile, operationName); })) {
        window.AddStatusText(QStringLiteral("Successfully copied %1 to %2").arg(srcFile, dstFile));
        if (window.new_launcher)
            window.ReloadNews(QStringLiteral("RestartLauncher.rtf"));
        return true;
    }

    window.AddStatusText(QStringLiteral("Error: Renaming %1 to %2 failed: Couldn't copy %3 to %4")
                             .arg(srcFile, dstFile, srcFile, dstFile));
    if (!nameTaken(dstFile) && nameTaken(oldFile)) {
        window.AddStatusText(QStringLiteral("Trying to restore %1 to %2").arg(oldFile, dstFile));
        if (!succeeds([&] { copyReplacing(oldFile, dstFile, operationName); }))
            window.AddStatusText(QStringLiteral("Error: Restoring %1 to %2 failed: Couldn't copy %3 to %4")
                                     .arg(oldFile, dstFile, oldFile, dstFile));
    }
    return false;
}

} // namespace Launcher
