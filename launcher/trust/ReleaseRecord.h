// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

// The highest release number of each channel this installation has taken, kept
// in the per-user settings ("Release/<channel>"), so that an older release,
// even one signed by the publisher, is never installed over a newer one.

// The highest release taken for the channel, 0 when none was. Throws
// ReleaseRefused when the settings cannot be read or hold no number there: a
// record that is not understood is never taken as "nothing seen".
qint64 highestReleaseSeen(const QString& channel);

// Records the release after a run that took it succeeded; a lower one than
// recorded is left alone. False when the settings refused the write.
bool recordReleaseSeen(const QString& channel, qint64 release);

} // namespace Launcher
