// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>
#include <QStringView>

namespace Launcher::Rtf {

// The address of a field instruction `HYPERLINK "address" [switches]`, in the
// encoded form of an anchor's href, or an empty string when the instruction is
// no hyperlink or its address is not one the news view may open. Only absolute
// http, https and mailto addresses qualify: the view opens links by itself, and
// a news file must not make it open local files or start programs.
QString hyperlinkTarget(QStringView instruction);

} // namespace Launcher::Rtf
