// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Publish {

// Where a tool lies on the search path. Throws PublishError naming the tool
// and the Debian package that brings it when there is none.
QString findTool(const QString& name, const QString& package);

// Runs a tool found by findTool with an argument vector (no shell), its output
// shown to the operator, and waits for it, at most six hours. Throws
// PublishError when it cannot start, does not end in time, is killed, or ends
// with an exit code not among `success`.
void runTool(const QString& program, const QStringList& arguments, const QList<int>& success = {0});

// The same, for a tool whose standard output is its answer (in the C locale);
// that output is returned instead of shown, with the exit code.
struct ToolAnswer {
    int exitCode = 0;
    QByteArray output;
};
ToolAnswer askTool(const QString& program, const QStringList& arguments, const QList<int>& success = {0});

} // namespace Publish
