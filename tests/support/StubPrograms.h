// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Launcher::Testing {

class Sandbox;

// Writes an executable shell script: "#!/bin/sh", then body.
void writeShellScript(const QString& file, const QByteArray& body);

// Shell lines that record the script's arguments (NUL-separated, so that empty
// ones and line breaks survive) and its working directory, symbolic links
// resolved, in the two files named (relative to that directory).
QByteArray recordCall(const QByteArray& argumentsFile, const QByteArray& directoryFile);

// The arguments recorded in the file, in order; none when there is no file.
QStringList recordedArguments(const QString& file);

// A stand-in for the game client at its place in the sandbox's installation.
// It records its arguments and its working directory in the client's
// directory, then runs `ending` ("exit 30", "kill -SEGV $$", ...).
void installStubClient(const Sandbox& sandbox, const QByteArray& ending);

// The arguments the stub client received, in order; none when it never ran.
QStringList stubClientArguments(const Sandbox& sandbox);

// The directory the stub client ran in, symbolic links resolved.
QString stubClientDirectory(const Sandbox& sandbox);

// Where the client's directory is, symbolic links resolved.
QString expectedClientDirectory(const Sandbox& sandbox);

} // namespace Launcher::Testing
