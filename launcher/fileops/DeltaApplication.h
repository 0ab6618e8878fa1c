#pragma once

#include <QString>

namespace Launcher {

class WindowBridge;

// Applies the delta file deltaFile (a bare name inside "q/PublicRelease") to the
// asset archive with the external delta tool and puts the result in place of
// the archive. The outcome is reported in the window only. A tool that cannot be
// started at all raises PlatformError.
void runXdelta(WindowBridge& window, const QString& deltaFile);

} // namespace Launcher
