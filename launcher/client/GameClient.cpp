// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/client/GameClient.h"

#include "launcher/core/PlatformError.h"
#include "launcher/core/WindowBridge.h"
#include "launcher/process/ChildProcess.h"

#include <QDir>

namespace Launcher {

namespace {

// A client killed by a signal has no exit code. It is reported with the
// negated signal number instead, so a SIGSEGV death reads as code -11 and gets
// the line for unlisted codes, as an abnormal end should.
int reportedExitCode(const ExitStatus& status)
{
    return status.signalled ? -status.code : status.code;
}

void superviseClient(WindowBridge& window, ChildProcess& client)
{
    window.SetProgressText(QStringLiteral("Running gameclient subprocess..."));
    const ExitStatus status = client.wait().value();
    window.SetProgressText(QString());
    const int exitCode = reportedExitCode(status);
    window.AddStatusText(exitSummaryLine(exitCode));
    if (std::optional<QString> line = exitCodeLine(exitCode))
        window.AddStatusText(*line);
    window.EnableStartButton();
}

} // namespace

QString gameClientProgram()
{
    return QStringLiteral("Binary/GameClient.exe");
}

QString gameClientDirectory()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Code/Gameclient/win32/GameClient"));
}

void checkGameClient(const InstalledFileCheck& check)
{
    if (!check)
        return;
    const QString program = QStringLiteral("Code/Gameclient/win32/GameClient/") + gameClientProgram();
    const QString problem = check(program, program);
    if (!problem.isEmpty())
        throw PlatformError(QStringLiteral("ReleaseError"), problem, QStringLiteral("startGameClient"));
}

std::shared_ptr<ChildProcess> startGameClient(const QString& login, const QString& server, const QString& password,
                                              const InstalledFileCheck& check)
{
    checkGameClient(check);
    // The client takes the password from its command line and from nowhere
    // else; a start error names the program and its directory only.
    return ChildProcess::start(gameClientProgram(), {login, server, password}, gameClientDirectory());
}

void waitThread(WindowBridge& window, ChildProcess& client)
{
    try {
        try {
            superviseClient(window, client);
        } catch (const std::exception& error) {
            // The client can no longer be watched; the player may start it again.
            for (const QString& line : describeWithCauses(error))
                window.AddStatusText(line);
            window.EnableStartButton();
        }
    } catch (const WindowClosed&) {
        // The launcher is closing: nobody is left to tell, and the client runs on.
    }
}

QString exitSummaryLine(int exitCode)
{
    if (exitCode == 0)
        return QString::asprintf("Gameclient exited normally (errorcode: %d)", exitCode);
    return QString::asprintf("Error: Gameclient exited with errorcode: %d (0x%X)", exitCode, unsigned(exitCode));
}

std::optional<QString> exitCodeLine(int exitCode)
{
    switch (exitCode) {
    case 0:
        return std::nullopt;
    case 2:
        return QStringLiteral("2 : Unable to locate assets.q");
    case 3:
        return QStringLiteral("3 : Client error");
    case 5:
        return QStringLiteral("5 : Could not connect to server");
    case 10:
        return QStringLiteral("10 : Wrong userId or password");
    case 20:
        return QStringLiteral("20 : Account not activated");
    case 30:
        return QStringLiteral("30 : Account Banned");
    case 40:
        return QStringLiteral("40 : Account already logged in");
    case 50:
        return QStringLiteral("50 : Too many accounts currently logged in");
    case 60:
        return QStringLiteral("60 : Too many users trying to connect at once");
    case 1001:
        return QStringLiteral("1001 : Could not initialize Ice (network proxies etc.)");
    case 1002:
        return QStringLiteral("1002 : Could not initialize data cache");
    case 1003:
        return QStringLiteral("1003 : Could not encrypt password/account");
    default:
        return QStringLiteral("Unknown error. For more info see logfile: "
                              "<Tavren-install-dir>\\Code\\GameClient\\win32\\GameClient\\client.log");
    }
}

} // namespace Launcher
