// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher::WebAddresses {

// The game's web site: the "Account management" link and the address label.
inline QString gameSite()
{
    return QStringLiteral("https://www.tavrengame.com/");
}
inline QString gameSiteLabel()
{
    return QStringLiteral("(www.tavrengame.com)");
}

// The engine firm's web site, opened by its logo.
inline QString engineSite()
{
    return QStringLiteral("https://www.lumbratechnology.com/");
}

} // namespace Launcher::WebAddresses
