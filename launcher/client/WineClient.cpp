// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/client/WineClient.h"

#include "launcher/client/GameClient.h"
#include "launcher/client/WindowsProgram.h"
#include "launcher/core/PlatformError.h"
#include "launcher/core/WindowBridge.h"
#include "launcher/process/ChildProcess.h"
#include "launcher/trust/InstalledRelease.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <stdexcept>

namespace Launcher {

namespace {

// A new prefix took half a minute on a quiet machine; a busy one gets ample room.
constexpr std::chrono::seconds prefixPreparationLimit{300};

// Reported as one line after "Wine is needed to start the game client: ".
struct WineMissing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reported as one line, then the client counts as not started.
struct PrefixFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The launcher's own prefix, whatever the player's WINEPREFIX says. Mono and
// Gecko would be offered for download while the prefix is made, which the game
// does not need, and the menu builder would put the game's Windows shortcuts
// into the player's desktop menu.
QStringList wineEnvironment()
{
    return {QStringLiteral("WINEPREFIX=") + winePrefix(),
            QStringLiteral("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")};
}

QString findWine()
{
    QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty())
        throw WineMissing("no program called wine on the search path (Debian and Ubuntu: the package wine)");
    return wine;
}

// A prefix is ready once Wine has written its registry. Its server writes it
// only when it ends, a few seconds after its last program: until then a prefix
// just made counts as not yet ready, and the next start makes sure of it again.
bool prefixReady()
{
    return QFileInfo::exists(winePrefix() + QStringLiteral("/system.reg"));
}

void preparePrefix(WindowBridge& window, const QString& wine)
{
    if (prefixReady())
        return;
    const QString prefix = winePrefix();
    window.AddStatusText(QStringLiteral("Preparing Wine for the game client in %1 (first start only)").arg(prefix));
    // Wine makes the prefix itself, and takes only one that the player owns.
    const QString parent = QFileInfo(prefix).absolutePath();
    if (!QDir().mkpath(parent))
        throw PrefixFailed(
            QStringLiteral("Error: Wine could not be prepared: cannot create %1").arg(parent).toStdString());
    const std::shared_ptr<ChildProcess> boot =
        ChildProcess::start(wine, {QStringLiteral("wineboot"), QStringLiteral("--init")}, parent, wineEnvironment());
    const std::optional<ExitStatus> status = boot->wait(prefixPreparationLimit);
    if (!status) {
        boot->kill();
        throw PrefixFailed(QStringLiteral("Error: Wine could not be prepared: wineboot did not finish within %1 s")
                               .arg(prefixPreparationLimit.count())
                               .toStdString());
    }
    if (status->signalled || status->code != 0 || !QFileInfo(prefix).isDir())
        throw PrefixFailed(
            QStringLiteral("Error: Wine could not be prepared: wineboot ended with %1 %2 and left no prefix in %3")
                .arg(status->signalled ? QStringLiteral("signal") : QStringLiteral("code"),
                     QString::number(status->code), prefix)
                .toStdString());
}

std::shared_ptr<ChildProcess> startThroughWine(WindowBridge& window, const QString& login, const QString& server,
                                               const QString& password)
{
    try {
        checkGameClient(installedReleaseCheck(window.distributionRelease.load()));
        const QString wine = findWine();
        preparePrefix(window, wine);
        // The client gets its values on its command line as when started
        // directly; nothing of them goes into the environment or an error.
        return ChildProcess::start(wine, {gameClientProgram(), login, server, password}, gameClientDirectory(),
                                   wineEnvironment());
    } catch (const WineMissing& missing) {
        window.AddStatusText(
            QStringLiteral("Wine is needed to start the game client: %1").arg(QString::fromUtf8(missing.what())));
    } catch (const PrefixFailed& failure) {
        window.AddStatusText(QString::fromStdString(failure.what()));
        window.AddStatusText(QStringLiteral("Error: Gameclient could not be started"));
    } catch (const std::exception& error) {
        for (const QString& line : describeWithCauses(error))
            window.AddStatusText(line);
        window.AddStatusText(QStringLiteral("Error: Gameclient could not be started"));
    }
    window.EnableStartButton();
    return nullptr;
}

} // namespace

bool clientNeedsWine()
{
#ifdef Q_OS_WIN
    return false;
#else
    return isWindowsProgram(QDir(gameClientDirectory()).filePath(gameClientProgram()));
#endif
}

void wineWaitThread(WindowBridge& window, const QString& login, const QString& server, const QString& password,
                    const std::function<void(const std::shared_ptr<ChildProcess>&)>& started)
{
    std::shared_ptr<ChildProcess> client;
    try {
        client = startThroughWine(window, login, server, password);
    } catch (const WindowClosed&) {
        // The launcher is closing before the client was started.
        return;
    }
    if (!client)
        return;
    started(client);
    waitThread(window, *client);
}

QString winePrefix()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Norvane/Tavren/wine");
}

} // namespace Launcher
