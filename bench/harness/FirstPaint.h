// SPDX-License-Identifier: GPL-2.0-only
#pragma once

class QWidget;

namespace Bench {

// Watches a window that is about to be shown. Once its first paint has been
// flushed, prints "painted <peak resident kB>" on stdout and ends the process at
// once, so that the caller times process start to first painted window.
void exitAfterFirstPaint(QWidget& window);

// The same for the first paint of one widget alone.
void exitAfterFirstPaintOf(QWidget& widget);

// The process's peak resident set so far, in kB (VmHWM); -1 when unknown.
long peakResidentKilobytes();

} // namespace Bench
