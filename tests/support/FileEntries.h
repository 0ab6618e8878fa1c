// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "support/Sandbox.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Launcher::Testing {

// Top-level entries of an installation root: name -> content.
using FileEntries = QMap<QString, QByteArray>;

// Stands for a directory with one file in it: nothing that removes or renames
// over files gets rid of it, which makes failures as root.
inline const QByteArray directoryEntry = QByteArrayLiteral("<directory>");
// Stands for a link to /proc/self/mem: it opens as a regular file, but reading
// its start fails with an I/O error, as nothing is mapped at address 0.
inline const QByteArray unreadableEntry = QByteArrayLiteral("<unreadable>");

// Creates the entries below the sandbox root (names may contain directories).
void placeEntries(const Sandbox& sandbox, const FileEntries& entries);

// The entries now at the top level of the root, temporary files included.
FileEntries entriesOnDisk(const Sandbox& sandbox);

// "name: content" lines, long contents shortened to their size and first byte,
// so that a failed comparison stays readable.
QStringList describeEntries(const FileEntries& entries);

} // namespace Launcher::Testing
