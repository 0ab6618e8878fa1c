// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/DeltaApplication.h"

#include "launcher/core/PlatformError.h"
#include "launcher/core/StatusLog.h"
#include "launcher/installation/InstallRoot.h"
#include "launcher/process/ChildProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <exception>

namespace Launcher {

namespace {

constexpr std::chrono::milliseconds toolTimeLimit = std::chrono::hours(1);

QString toolName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("xdelta.exe");
#else
    return QStringLiteral("xdelta");
#endif
}

// The installation's own tool comes first, then one on the search path. When
// there is none, the start fails naming the place in the installation.
QString findTool()
{
    QString inInstallation = QDir::current().absoluteFilePath(toolName());
    if (QFileInfo(inInstallation).isFile())
        return inInstallation;
    const QString onSearchPath = QStandardPaths::findExecutable(toolName());
    return onSearchPath.isEmpty() ? inInstallation : onSearchPath;
}

// The name comes from a downloaded version file. It must name a file in the
// archive's directory and nothing else: no path, no option, no second word.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(u'-') && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QLatin1String(".."))
        && std::none_of(name.begin(), name.end(), [](QChar c) { return c.isSpace() || c.isNull(); });
}

// The tool as the release check sees it: the installation's own by its
// relative name, so that the check looks at no link on the way to the root.
QString checkedName(const QString& tool)
{
    return tool == QDir::current().absoluteFilePath(toolName()) ? toolName() : tool;
}

// Whether the tool ended in time with exit code 0 and left the new archive.
// Throws PlatformError when the tool cannot be started, waited for or stopped.
// The tool works in the archive's directory as it was opened beneath the
// installation root: a link put in its place on the way is never entered.
bool applyDelta(StatusLog& log, const InstallRoot::OpenDirectory& directory, const QString& deltaFile,
                std::chrono::milliseconds limit, const InstalledFileCheck& check)
{
    const QString program = findTool();
    if (check) {
        const QString problem = check(checkedName(program), toolName());
        if (!problem.isEmpty()) {
            log.addLine(QStringLiteral("Error: the delta tool was not started: ") + problem);
            return false;
        }
    }
    const QString argumentString =
        QStringLiteral("patch -V -m 64M ") + deltaFile + QStringLiteral(" assets.q assets.q.new");
    const QStringList arguments = argumentString.split(u' ', Qt::SkipEmptyParts);
    const std::shared_ptr<ChildProcess> tool = ChildProcess::startTool(
        program, arguments, directory.descriptor(), QString::fromStdString(directory.absolutePath()));
    std::optional<ExitStatus> status;
    try {
        status = tool->wait(limit);
    } catch (const PlatformError&) {
        // A tool that can no longer be watched may still be writing.
        try {
            tool->kill();
        } catch (const PlatformError&) {}
        throw;
    }
    if (!status) {
        tool->kill();
        return false;
    }
    return !status->signalled && status->code == 0 && directory.kind("assets.q.new") == InstallRoot::Kind::File;
}

// One rename puts the new archive in place of the old one: the installation
// holds a complete archive at every moment, a failure leaves both files as they
// were, and anything but a file under the archive's name (a directory) stays.
bool replaceArchive(const InstallRoot::OpenDirectory& directory)
{
    try {
        directory.replace("assets.q.new", "assets.q");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A new archive that is not the release's is never put in place: the full
// patch that follows fetches the right one.
bool resultChecksOut(StatusLog& log, const InstallRoot::OpenDirectory& directory, const InstalledFileCheck& check)
{
    if (!check)
        return true;
    const QString problem =
        check(QStringLiteral("q/PublicRelease/assets.q.new"), QStringLiteral("q/PublicRelease/assets.q"));
    if (problem.isEmpty())
        return true;
    log.addLine(QStringLiteral("Error: the delta's result was discarded: ") + problem);
    try {
        directory.remove("assets.q.new");
    } catch (const std::exception&) {
        log.addLine(QStringLiteral("Warning: the delta's result q/PublicRelease/assets.q.new could not be removed"));
    }
    return false;
}

} // namespace

void runXdelta(StatusLog& log, const QString& deltaFile, const InstalledFileCheck& check)
{
    runXdelta(log, deltaFile, toolTimeLimit, check);
}

void runXdelta(StatusLog& log, const QString& deltaFile, std::chrono::milliseconds limit,
               const InstalledFileCheck& check)
{
    log.setWorkingOn(QStringLiteral("Prepatching assets.q with delta-patch"));
    log.setProgress(QStringLiteral("Running xdelta subprocess (please have patience)"));
    log.addLine(QStringLiteral("Prepatching assets.q with delta-patch"));

    std::optional<InstallRoot::OpenDirectory> directory;
    bool applied = false;
    if (isPlainFileName(deltaFile)) {
        // A tool the installation lacks must not lock the player out of the
        // full patch, which is what would deliver it.
        try {
            const InstallRoot root(".");
            directory.emplace(root.openDirectoryHandle("q/PublicRelease"));
            applied = applyDelta(log, *directory, deltaFile, limit, check);
            log.setProgress(QStringLiteral("xdelta subprocess finished"));
            applied = applied && resultChecksOut(log, *directory, check);
        } catch (const PlatformError& error) {
            for (const QString& line : describeWithCauses(error))
                log.addLine(line);
        } catch (const std::exception& error) {
            log.addLine(QStringLiteral("Error: ") + QString::fromStdString(error.what()));
        }
    }

    if (!applied) {
        log.addLine(QStringLiteral("Applying delta to assets.q failed - doing full patch instead."));
    } else {
        log.setProgress(QStringLiteral("Renaming assets.q.new to assets.q"));
        if (replaceArchive(*directory))
            log.addLine(QStringLiteral("Prepatching successfull"));
        else
            log.addLine(
                QStringLiteral("Renaming prepatched assets.q.new to assets.q failed - trying full patch instead."));
    }
    log.setProgress(QString());
}

} // namespace Launcher
