#pragma once

#include <QString>

#include <chrono>

namespace Launcher {

class WindowBridge;

// Applies the delta file deltaFile (a bare name inside "q/PublicRelease") to the
// asset archive with the external delta tool and puts the result in place of
// the archive. The outcome is reported in the window only, and nothing is
// raised: a tool that cannot be started (none in the installation or on the
// search path), waited for or stopped is reported with the system's reason as a
// failed delta, and the full patch that follows fetches what the delta did not
// bring. A name that could lead the tool outside that directory or add options
// to it is refused and reported as a failed delta.
void runXdelta(WindowBridge& window, const QString& deltaFile);

// The same with another limit for the tool's run than the hour allowed above. A
// tool still running at the limit is stopped, so that no stray tool writes
// "assets.q.new" behind the full patch that follows.
void runXdelta(WindowBridge& window, const QString& deltaFile, std::chrono::milliseconds limit);

} // namespace Launcher
