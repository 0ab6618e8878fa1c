// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/feedback/DialogPatcherFeedback.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/LauncherFiles.h"
#include "launcher/settings/PersistentSettings.h"

#include <QString>

#include <algorithm>
#include <climits>

namespace Launcher {

namespace {

constexpr Ice::Long kilobyte = 1024;
constexpr Ice::Long megabyte = 1024 * kilobyte;
// Up to this total the download is counted in kilobytes.
constexpr Ice::Long kilobyteTotalLimit = 10 * megabyte;
// Checksumming fills the upper half of the bar over this many files.
constexpr int checksumFilesToFill = 700;

// Paths from IcePatch2 are UTF-8 and '/'-separated; only the file's own name is shown.
QString shortName(const std::string& path)
{
    const QString whole = QString::fromStdString(path);
    return whole.mid(whole.lastIndexOf(QLatin1Char('/')) + 1);
}

QString downloadLine(Ice::Long done, Ice::Long total)
{
    if (total > kilobyteTotalLimit)
        return QStringLiteral("Patch files download: %1 MB / %2 MB")
            .arg(QString::number(done / megabyte), QString::number(total / megabyte));
    return QStringLiteral("Patch files download: %1 kB / %2 kB")
        .arg(QString::number(done / kilobyte), QString::number(total / kilobyte));
}

// The download covers 10 to 50 of the bar, one point per 40th of the total.
// Totals under 40 bytes leave no whole byte count per point, so they are scaled
// directly; a total of nothing counts as done.
int downloadBarValue(Ice::Long done, Ice::Long total)
{
    const Ice::Long bytesPerPoint = total / 40;
    Ice::Long points = 40;
    if (bytesPerPoint > 0)
        points = done / bytesPerPoint;
    else if (total > 0)
        points = std::clamp<Ice::Long>(done, 0, total) * 40 / total;
    // The bar clamps to its range itself; this only keeps a wild 64-bit value
    // from wrapping round on its way there.
    return int(std::clamp<Ice::Long>(points, INT_MIN + 10, INT_MAX - 10)) + 10;
}

} // namespace

DialogPatcherFeedback::DialogPatcherFeedback(WindowBridge& dialog) : _dialog(dialog) {}

DialogPatcherFeedback::~DialogPatcherFeedback() = default;

bool DialogPatcherFeedback::noFileSummary(const std::string&)
{
    _dialog.AddStatusText(QStringLiteral("File summary not found -  performing thorough patch"));
    return true;
}

bool DialogPatcherFeedback::checksumStart()
{
    _dialog.AddStatusText(QStringLiteral("Calculating checksum"));
    _dialog.SetProgressText(QStringLiteral("Checksum calculated of 0 files"));
    _dialog.SetWorkingOnText(QString());
    _checksummedFiles = 0;
    return true;
}

bool DialogPatcherFeedback::checksumProgress(const std::string& path)
{
    ++_checksummedFiles;
    _dialog.SetProgressBar(50 + _checksummedFiles * 50 / checksumFilesToFill);
    _dialog.SetProgressText(QStringLiteral("Checksum calculated of %1 files").arg(_checksummedFiles));
    _dialog.SetWorkingOnText(shortName(path) + QStringLiteral(": Calculating checksum..."));
    return true;
}

bool DialogPatcherFeedback::checksumEnd()
{
    _dialog.SetProgressBar(100);
    _dialog.AddStatusText(QStringLiteral("Done calculating checksum"));
    _dialog.SetProgressText(QString());
    _dialog.SetWorkingOnText(QString());
    return true;
}

bool DialogPatcherFeedback::fileListStart()
{
    _dialog.AddStatusText(QStringLiteral("Reading file list"));
    _dialog.SetProgressText(QStringLiteral("0%"));
    return true;
}

bool DialogPatcherFeedback::fileListProgress(Ice::Int percent)
{
    _dialog.SetProgressBar(percent / 10);
    _dialog.SetProgressText(QString::number(percent) + QLatin1Char('%'));
    return true;
}

bool DialogPatcherFeedback::fileListEnd()
{
    _dialog.AddStatusText(QStringLiteral("Done reading file list"));
    _dialog.SetProgressText(QString());
    _dialog.SetWorkingOnText(QString());
    return true;
}

bool DialogPatcherFeedback::patchStart(const std::string& path, Ice::Long size, Ice::Long done, Ice::Long total)
{
    if (_patchedFiles == 0)
        _dialog.AddStatusText(QStringLiteral("Start patching"));
    if (path == "License.rtf") {
        // The flag goes first, so the run shows the new agreement even when
        // storing the refusal fails.
        _dialog.licenseAccepted = false;
        storeLicenseAccepted(_dialog, false);
    } else if (QString::fromStdString(path) == deliveredLauncher()) {
        _dialog.new_launcher = true;
    }
    _currentFile = path;
    _dialog.SetWorkingOnText(QStringLiteral("%1.bz2 0 / %2 kB").arg(shortName(path), QString::number(size / kilobyte)));
    _dialog.SetProgressText(downloadLine(done, total));
    return true;
}

bool DialogPatcherFeedback::patchProgress(Ice::Long pos, Ice::Long size, Ice::Long done, Ice::Long total)
{
    _dialog.SetProgressBar(downloadBarValue(done, total));
    _dialog.SetWorkingOnText(
        QStringLiteral("%1.bz2 %2 / %3 kB")
            .arg(shortName(_currentFile), QString::number(pos / kilobyte), QString::number(size / kilobyte)));
    _dialog.SetProgressText(downloadLine(done, total));
    return true;
}

bool DialogPatcherFeedback::patchEnd()
{
    ++_patchedFiles;
    _dialog.SetWorkingOnText(QStringLiteral("Unpacking files"));
    return true;
}

void DialogPatcherFeedback::holdChanges()
{
    _dialog.holdChanges();
}

void DialogPatcherFeedback::releaseChanges()
{
    _dialog.releaseChanges();
}

int DialogPatcherFeedback::filesPatched()
{
    _dialog.AddStatusText(QStringLiteral("Patching finished"));
    _dialog.SetProgressText(QString());
    _dialog.SetWorkingOnText(QString());
    return _patchedFiles;
}

} // namespace Launcher
