#pragma once

#include <QString>

namespace Launcher {

// Gives the file `from` the name `to`, never replacing anything already called
// `to`. Throws PlatformError ("FileError") when it cannot.
void moveWithoutReplacing(const QString& from, const QString& to, const QString& where);

// Copies the regular file `from` to `to` with its permission bits, replacing any
// file called `to`. The copy is written beside `to` under a temporary name and
// only then renamed over it, so `to` is either the complete copy or untouched.
// Throws PlatformError ("FileError") when it cannot.
void copyReplacing(const QString& from, const QString& to, const QString& where);

} // namespace Launcher
