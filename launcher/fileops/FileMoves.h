#pragma once

#include <QString>

namespace Launcher {

// Whether anything at all has the name: a file, a directory or a dangling
// symbolic link. Such a name stands in the way of a move onto it.
bool nameTaken(const QString& name);

// Gives the file `from` the name `to`, never replacing anything already called
// `to`. Throws PlatformError ("FileError") when it cannot.
void moveWithoutReplacing(const QString& from, const QString& to, const QString& where);

// Copies the regular file `from` to `to` with its permission bits, replacing any
// file called `to`. The copy is written beside `to` under a temporary name
// (`to` + ".tavren-copy-" and six random letters or digits) and only then
// renamed over it, so `to` is either the complete copy or untouched. Throws
// PlatformError ("FileError") when it cannot.
void copyReplacing(const QString& from, const QString& to, const QString& where);

// Removes the temporary files that copies into `directory` left when they were
// cut short (the program ended in the middle of one), not those of a copy
// still in progress. No symbolic link is followed on the way to the directory,
// nothing below it is looked at, and nothing but regular files is removed.
// What cannot be removed stays; a later call tries again.
void removeLeftoverCopies(const QString& directory);

// Gives the file `from` the name `to` in one step, replacing the file that `to`
// named (a directory called `to` makes it fail), so `to` names a whole file at
// every moment. The file system frees a replaced file's blocks when the last
// reference to it goes; for an archive of hundreds of megabytes that takes a
// good part of a second, which a thread of its own spends instead of the
// caller. Throws PlatformError ("FileError") when it cannot; both names are then
// as they were.
void replaceFreeingInBackground(const QString& from, const QString& to, const QString& where);

} // namespace Launcher
