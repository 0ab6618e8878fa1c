// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "support/RecordingWindow.h"

#include <QStringList>

namespace Launcher::Testing {

// The recorded bridge calls as "Operation: value" lines ("Operation" alone for
// the operations without a value), to compare whole sequences in one go.
QStringList callList(const RecordingWindow& window);

} // namespace Launcher::Testing
