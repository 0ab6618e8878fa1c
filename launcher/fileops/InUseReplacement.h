#pragma once

#include <QString>

namespace Launcher {

class WindowBridge;

// Puts srcFile in place of dstFile, which may be in use: dstFile is moved aside
// to oldFile (never replacing an existing file) and srcFile is copied to
// dstFile. True only when this call copied srcFile to dstFile. Every failure is
// reported in the status log; nothing is raised.
bool copyFileInUse(WindowBridge& window, const QString& srcFile, const QString& dstFile, const QString& oldFile);

} // namespace Launcher
