// SPDX-License-Identifier: GPL-2.0-only
#include "ExternalTool.h"

#include "PublishError.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

namespace Publish {

namespace {

// Far above what icepatch2calc or xdelta take on a release of many gigabytes,
// so only a tool that hangs reaches it.
constexpr std::chrono::milliseconds toolTimeLimit = std::chrono::hours(6);

// For messages only: the arguments are joined by spaces without quoting, so one that contains a
// space cannot be told from two.
QString described(const QString& program, const QStringList& arguments)
{
    return QFileInfo(program).fileName() + u' ' + arguments.join(u' ');
}

void runToEnd(QProcess& tool, const QString& program, const QStringList& arguments, const QList<int>& success)
{
    // With the null device as input, a tool that asks a question reads end of file instead of
    // waiting for the terminal.
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(program, arguments);
    if (!tool.waitForStarted())
        throw PublishError(QStringLiteral("cannot start %1: %2").arg(program, tool.errorString()));
    // The limit is 21,600,000 milliseconds, which fits the int this call takes.
    if (!tool.waitForFinished(int(toolTimeLimit.count()))) {
        tool.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        tool.waitForFinished();
        throw PublishError(QStringLiteral("%1 did not finish within %2 hours")
                               .arg(described(program, arguments))
                               .arg(std::chrono::duration_cast<std::chrono::hours>(toolTimeLimit).count()));
    }
    // Checked before the exit code, which means nothing for a process that crashed.
    if (tool.exitStatus() != QProcess::NormalExit)
        throw PublishError(QStringLiteral("%1 was ended by a signal").arg(described(program, arguments)));
    if (!success.contains(tool.exitCode()))
        throw PublishError(
            QStringLiteral("%1 failed with exit code %2").arg(described(program, arguments)).arg(tool.exitCode()));
}

} // namespace

QString findTool(const QString& name, const QString& package)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw PublishError(
            QStringLiteral("%1 was not found on the search path (Debian package %2)").arg(name, package));
    return found;
}

void runTool(const QString& program, const QStringList& arguments, const QList<int>& success)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    runToEnd(tool, program, arguments, success);
}

ToolAnswer askTool(const QString& program, const QStringList& arguments, const QList<int>& success)
{
    QProcess tool;
    // Only standard output is captured; warnings go straight to the user and cannot mix with the
    // text the caller parses.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts from the full system environment because the one set here replaces the inherited one,
    // search path included. LC_ALL overrides the other locale variables, so messages come
    // untranslated.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tool.setProcessEnvironment(environment);
    runToEnd(tool, program, arguments, success);
    // The exit code goes back with the output because a caller may accept several, as
    // loadedLibraries does with 0 and 1.
    return {tool.exitCode(), tool.readAllStandardOutput()};
}

} // namespace Publish
