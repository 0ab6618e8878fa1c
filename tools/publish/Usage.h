// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QStringList>

namespace Publish {

// What `tavren-publish help` and each command's --help print.
extern const char overallUsage[];
extern const char keygenUsage[];
extern const char publicKeyUsage[];
extern const char releaseUsage[];

// Whether the arguments ask for a command's help (--help or -h anywhere);
// prints it then.
bool printedHelp(const QStringList& arguments, const char* usage);

} // namespace Publish
