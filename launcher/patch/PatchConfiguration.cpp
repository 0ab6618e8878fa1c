#include "launcher/patch/PatchConfiguration.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/InUseReplacement.h"
#include "launcher/patch/IceArguments.h"
#include "launcher/patch/IceErrorText.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/QuietPropertyLogger.h"

#include <Ice/Initialize.h>
#include <Ice/LocalException.h>

namespace Launcher {

namespace {

const char* const configurationError = "Configuration file error - update failed!";

// The Ice libraries beside the launcher do not match the version it was built
// for: swap in the replacements an earlier run delivered, and ask for a restart.
void repairLibraries(WindowBridge& window)
{
    window.AddStatusText(QStringLiteral("Error: Ice DLL library version mismatch"));
    window.AddStatusText(QStringLiteral("  Looking for ice30_new.dll, icepatch230_new.dll and iceutil30_new.dll"));
    bool replaced = false;
    for (const char* library : {"ice30", "icepatch230", "iceutil30"}) {
        const QString name = QString::fromLatin1(library);
        replaced |= copyFileInUse(window, name + QStringLiteral("_new.dll"), name + QStringLiteral(".dll"),
                                  name + QStringLiteral("_old.dll"));
    }
    if (replaced) {
        window.AddStatusText(QStringLiteral("Library updated - Please restart this launcher now"));
        window.ReloadNews(QStringLiteral("RestartLauncher.rtf"));
    } else {
        window.AddStatusText(QStringLiteral("Library update failed - You may need to re-install Tavren"));
    }
    window.EnableStartButton();
}

// Initialises the communicator from the channel's file. Ice copies the property
// set into the communicator, so the run keeps the communicator's own set. Each
// Ice call gets the whole command line, so an option given there takes effect
// however the run ends up configured.
void initialiseWithFile(PatchRunState& state, const std::vector<std::string>& iceArgs, int expectedIceVersion,
                        const Ice::PropertiesPtr& fileProperties)
{
    Ice::InitializationData initData;
    initData.properties = fileProperties;
    IceArguments arguments(iceArgs);
    state.communicator = Ice::initialize(arguments.argc(), arguments.argv(), initData, expectedIceVersion);
    state.properties = state.communicator->getProperties();
}

} // namespace

ConfigurationOutcome configurePatchRun(WindowBridge& window, PatchRunState& state,
                                       const std::vector<std::string>& iceArgs, int expectedIceVersion)
{
    installQuietPropertyLogger();
    try {
        IceArguments arguments(iceArgs);
        const Ice::PropertiesPtr fileProperties = Ice::createProperties(arguments.argc(), arguments.argv());
        try {
            fileProperties->load(configurationFileFor(window.distributionRelease.load().toStdString()));
            initialiseWithFile(state, iceArgs, expectedIceVersion, fileProperties);
        } catch (const Ice::VersionMismatchException&) {
            repairLibraries(window);
            return ConfigurationOutcome::LibraryRepaired;
        } catch (const IceUtil::Exception&) {
            window.AddStatusText(QStringLiteral("Warning: patch.conf not found - using built in defaults"));
            IceArguments fresh(iceArgs);
            state.communicator =
                Ice::initialize(fresh.argc(), fresh.argv(), Ice::InitializationData(), expectedIceVersion);
            state.properties = state.communicator->getProperties();
        }

        state.settings = PatchSettings::read(state.properties);
        if (window.force_thorough)
            state.settings.thorough = "1";
        state.feedback = new DialogPatcherFeedback(window);
    } catch (const IceUtil::Exception& error) {
        window.AddStatusText(iceErrorText(error));
        throw configurationError;
    }
    return ConfigurationOutcome::Ready;
}

} // namespace Launcher
