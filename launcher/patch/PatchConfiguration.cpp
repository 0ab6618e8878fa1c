#include "launcher/patch/PatchConfiguration.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/LibraryRepair.h"
#include "launcher/patch/IceArguments.h"
#include "launcher/patch/IceErrorText.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/QuietPropertyLogger.h"

#include <Ice/Initialize.h>
#include <Ice/LocalException.h>

namespace Launcher {

namespace {

const char* const configurationError = "Configuration file error - update failed!";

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
            // The libraries beside the launcher do not match the version the
            // engine was built for: swap in what an earlier run delivered, and
            // ask for a restart.
            repairLibraries(window);
            window.EnableStartButton();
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
