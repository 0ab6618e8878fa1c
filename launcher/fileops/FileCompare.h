// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

class StatusLog;

// Whether the two files have the same length and the same bytes; true without
// opening anything when both names are the same string. A file that cannot be
// opened or read makes the result false and is reported in the status log.
bool FileCompare(StatusLog& log, const QString& file1, const QString& file2);

} // namespace Launcher
