// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/fileops/InstalledFileCheck.h"

#include <QString>

#include <chrono>

namespace Launcher {

class StatusLog;

// Applies the delta file deltaFile (a bare name inside "q/PublicRelease") to the
// asset archive with the external delta tool and puts the result in place of
// the archive. The outcome is reported in the status log only, and nothing is
// raised: a tool that cannot be started (none in the installation or on the
// search path), waited for or stopped is reported with the system's reason as a
// failed delta, and the full patch that follows fetches what the delta did not
// bring. A name that could lead the tool outside that directory or add options
// to it is refused and reported as a failed delta.
//
// With a check, the tool is started only when it is the release's
// "xdelta", and the new archive goes in place only when it is the release's
// asset archive; otherwise the delta counts as failed and its result is
// removed.
void runXdelta(StatusLog& log, const QString& deltaFile, const InstalledFileCheck& check = {});

// The same with another limit for the tool's run than the hour allowed above. A
// tool still running at the limit is stopped, so that no stray tool writes
// "assets.q.new" behind the full patch that follows.
void runXdelta(StatusLog& log, const QString& deltaFile, std::chrono::milliseconds limit,
               const InstalledFileCheck& check = {});

} // namespace Launcher
