// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QtGlobal>

namespace Launcher::Rtf {

// RTF measures in twips (1/1440 inch); the document lays out in pixels at
// 96 dpi.
inline constexpr qreal twipsPerPixel = 15.0;

} // namespace Launcher::Rtf
