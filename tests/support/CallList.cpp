// SPDX-License-Identifier: GPL-2.0-only
#include "support/CallList.h"

namespace Launcher::Testing {

// Turns the recorded window calls into text, one line a call in recording order; the three
// operations named here stand alone, any other is followed by a colon and its value.
QStringList callList(const RecordingWindow& window)
{
    QStringList lines;
    for (const RecordingWindow::Call& call : window.calls()) {
        const bool carriesValue = call.operation != QLatin1String("EnableStartButton")
            && call.operation != QLatin1String("DisplayEULA") && call.operation != QLatin1String("ClearStatusText");
        lines << (carriesValue ? call.operation + QStringLiteral(": ") + call.value : call.operation);
    }
    return lines;
}

} // namespace Launcher::Testing
