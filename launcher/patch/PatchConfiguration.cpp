// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/PatchConfiguration.h"

#include "launcher/core/OutsideText.h"
#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/LibraryRepair.h"
#include "launcher/patch/ConfigurationFile.h"
#include "launcher/patch/ConfiguredEndpoints.h"
#include "launcher/patch/IceArguments.h"
#include "launcher/patch/IceFailure.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PrivateCaFile.h"
#include "launcher/patch/PropertyWarnings.h"
#include "launcher/trust/InstalledRelease.h"

#include <Ice/Communicator.h>
#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <Ice/Locator.h>

#include <optional>

namespace Launcher {

namespace {

const char* const configurationError = "Configuration file error - update failed!";
const QString commandLine = QStringLiteral("the command line's Ice options");

// Connect (and any read or write that stops moving) and whole requests: a
// server that accepts a connection and then stays silent is given up on in
// bounded time. Both leave room for a 1 MB reply on a 1 Mbit/s link with a
// 300 ms round trip (about 8.5 s), two of them queued on one connection.
const char* const builtInConnectTimeout = "10000";
const char* const builtInInvocationTimeout = "60000";
// In KiB. One partition's list of a large installation passes Ice's default of
// 1 MiB; the patch engine bounds the list's entries itself.
const char* const builtInMessageSizeMax = "16384";

// A configuration that cannot be used ends the run; nothing takes its place.
[[noreturn]] void refuse(WindowBridge& window, const QString& source, const QString& reason)
{
    window.AddStatusText(QStringLiteral("Error: %1 cannot be used: %2").arg(source, reason));
    throw configurationError;
}

void setUnlessConfigured(const Ice::PropertiesPtr& properties, const char* key, const std::string& value)
{
    if (properties->getProperty(key).empty())
        properties->setProperty(key, value);
}

// A run's properties: the command line, over the channel's file when there is
// one; `source` names the file, or the command line when there is none.
struct Configuration {
    Ice::PropertiesPtr properties;
    Ice::PropertiesPtr fromCommandLine;
    QString source;
    bool fromFile = false;
};

Configuration readConfiguration(WindowBridge& window, const std::vector<std::string>& iceArgs,
                                PropertyWarnings& warnings)
{
    Configuration configuration;
    configuration.source = commandLine;
    warnings.setSource(commandLine.toStdString());
    try {
        IceArguments arguments(iceArgs);
        configuration.properties = Ice::createProperties(arguments.argc(), arguments.argv());
    } catch (const IceUtil::Exception& error) {
        refuse(window, commandLine, iceFailureReason(error));
    }
    configuration.fromCommandLine = configuration.properties->clone();

    const std::string file = configurationFileFor(window.distributionRelease.load().toStdString());
    const ConfigurationFileCheck found = checkConfigurationFile(file);
    if (found.missing) {
        window.AddStatusText(QStringLiteral("Warning: patch.conf not found - using built in defaults"));
        return configuration;
    }
    configuration.source = QString::fromStdString(file);
    configuration.fromFile = true;
    if (!found.problem.isEmpty())
        refuse(window, configuration.source, found.problem);
    warnings.setSource(file);
    try {
        configuration.properties->load(file);
    } catch (const IceUtil::Exception& error) {
        refuse(window, configuration.source, iceFailureReason(error));
    }
    warnings.setSource(commandLine.toStdString());
    // The command line goes over the file, as it will in the communicator.
    IceArguments arguments(iceArgs);
    configuration.properties = Ice::createProperties(arguments.argc(), arguments.argv(), configuration.properties);
    return configuration;
}

// A line Ice could not parse refuses the configuration: it may well be the
// endpoint the operator meant. A key Ice and the launcher do not know changes
// nothing, so it is shown and the run goes on.
void reportPropertyWarnings(WindowBridge& window, const PropertyWarnings& warnings)
{
    for (const PropertyWarnings::Warning& warning : warnings.warnings())
        if (warning.kind == PropertyWarnings::Warning::InvalidLine)
            refuse(
                window, QString::fromStdString(warning.source),
                QStringLiteral("cannot parse the line \"%1\"").arg(outsideText(QString::fromStdString(warning.text))));
    for (const PropertyWarnings::Warning& warning : warnings.warnings())
        if (warning.kind == PropertyWarnings::Warning::UnknownKey)
            window.AddStatusText(
                QStringLiteral("Warning: unknown key %1 in %2 is ignored")
                    .arg(outsideText(QString::fromStdString(warning.text)), QString::fromStdString(warning.source)));
}

// A launcher built with the deployment's CA certificate uses TLS for its
// built-in servers: IceSSL is loaded and trusts that authority, for the
// configured servers too, unless the configuration names authorities of its own.
void trustBuiltInAuthority(WindowBridge& window, const Ice::PropertiesPtr& properties, const BuiltInServers& builtIn,
                           std::optional<PrivateCaFile>& caFile)
{
    setUnlessConfigured(properties, "Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
    if (!properties->getProperty("IceSSL.CAs").empty())
        return;
    caFile.emplace();
    if (!caFile->write(builtIn.caCertificate))
        refuse(window, QStringLiteral("the built-in CA certificate"), caFile->errorString());
    properties->setProperty("IceSSL.CAs", caFile->path().toStdString());
}

// Initialises the communicator. Ice copies the property set into it, so the run
// keeps the communicator's own set. Each Ice call gets the whole command line,
// so an option given there takes effect over the file.
void initialise(PatchRunState& state, const std::vector<std::string>& iceArgs, int expectedIceVersion,
                const Ice::PropertiesPtr& properties)
{
    Ice::InitializationData initData;
    initData.properties = properties;
    IceArguments arguments(iceArgs);
    state.communicator = Ice::initialize(arguments.argc(), arguments.argv(), initData, expectedIceVersion);
    state.properties = state.communicator->getProperties();
}

// A phase is reached by endpoints or through the locator by a replica group,
// never both: which one the operator meant cannot be guessed.
void checkReplicaGroups(WindowBridge& window, const PatchRunState& state, const Configuration& configuration)
{
    const PatchSettings& settings = state.settings;
    struct Phase {
        const std::string& group;
        const std::string& firstEndpointKey;
        const char* groupKey;
        const char* endpointKeys;
    };
    const Phase phases[] = {
        {settings.replicaGroup, settings.endpointKeys[0], "IcePatch2.ReplicaGroup", "IcePatch2.Endpoints"},
        {settings.prepatchReplicaGroup, settings.prepatchEndpointKeys[0], "IcePatch2.PrepatchReplicaGroup",
         "IcePatch2.PrepatchEndpoints"},
    };
    for (const Phase& phase : phases) {
        if (phase.group.empty())
            continue;
        if (!phase.firstEndpointKey.empty())
            refuse(window, configuration.source,
                   QStringLiteral("it names both a replica group (%1) and endpoints (%2) for the same servers; "
                                  "name one or the other")
                       .arg(QLatin1String(phase.groupKey), QLatin1String(phase.endpointKeys)));
        if (!state.communicator->getDefaultLocator())
            refuse(window, configuration.source,
                   QStringLiteral("it names a replica group (%1) but no locator (Ice.Default.Locator) to find it")
                       .arg(QLatin1String(phase.groupKey)));
    }
}

// Parses what the configuration names before any server is contacted. A
// configuration that uses TLS never gets plain built-in servers: a phase it
// leaves out is skipped, and the full patch needs at least one server named.
void checkEndpoints(WindowBridge& window, PatchRunState& state, const Configuration& configuration, bool loadsTls,
                    const BuiltInServers& builtIn)
{
    const ConfiguredEndpoints named = checkConfiguredEndpoints(state.communicator, state.settings);
    const bool onCommandLine = !configuration.fromCommandLine->getProperty(named.malformedKey.toStdString()).empty();
    if (!named.wellFormed())
        refuse(window, onCommandLine ? commandLine : configuration.source,
               QStringLiteral("%1 \"%2\" is not a valid %3: %4")
                   .arg(named.malformedKey, named.malformedValue, named.malformedKind, named.malformedReason));
    if (builtIn.secure() || !(loadsTls || named.anySecure))
        return;
    if (state.settings.patchEndpointsBuiltIn())
        refuse(window, configuration.source,
               QStringLiteral("it uses TLS but names no patch server (IcePatch2.Endpoints), and the built-in "
                              "ones are plain tcp"));
    if (state.settings.prepatchEndpointsBuiltIn())
        state.settings.prepatchEndpoints.fill(std::string());
}

} // namespace

ConfigurationOutcome configurePatchRun(WindowBridge& window, PatchRunState& state,
                                       const std::vector<std::string>& iceArgs, int expectedIceVersion,
                                       const BuiltInServers& builtIn)
{
    PropertyWarnings warnings;
    try {
        const Configuration configuration = readConfiguration(window, iceArgs, warnings);
        const Ice::PropertiesPtr& properties = configuration.properties;
        reportPropertyWarnings(window, warnings);

        state.settings = PatchSettings::read(properties, builtIn);
        const bool loadsTls = !properties->getProperty("Ice.Plugin.IceSSL").empty();
        std::optional<PrivateCaFile> caFile;
        if (builtIn.secure())
            trustBuiltInAuthority(window, properties, builtIn, caFile);
        setUnlessConfigured(properties, "Ice.Default.Timeout", builtInConnectTimeout);
        setUnlessConfigured(properties, "Ice.Default.InvocationTimeout", builtInInvocationTimeout);
        setUnlessConfigured(properties, "Ice.MessageSizeMax", builtInMessageSizeMax);
        // A registry that accepts the locator's requests and never answers
        // would hold the run for good: its requests get the connect bound.
        if (!properties->getProperty("Ice.Default.Locator").empty())
            setUnlessConfigured(properties, "Ice.Default.Locator.InvocationTimeout",
                                properties->getPropertyAsInt("Ice.Default.Timeout") > 0
                                    ? properties->getProperty("Ice.Default.Timeout")
                                    : builtInConnectTimeout);
        // Any certificate of a trusted authority would otherwise do for any host.
        setUnlessConfigured(properties, "IceSSL.CheckCertName", "1");

        try {
            initialise(state, iceArgs, expectedIceVersion, properties);
        } catch (const Ice::VersionMismatchException&) {
            // Without a channel file this is a configuration failure like any other.
            if (!configuration.fromFile)
                throw;
            // The libraries beside the launcher do not match the version the
            // engine was built for: swap in what an earlier run delivered, and
            // ask for a restart.
            repairLibraries(window, installedReleaseCheck(window.distributionRelease.load()));
            window.EnableStartButton();
            return ConfigurationOutcome::LibraryRepaired;
        } catch (const IceUtil::Exception& error) {
            refuse(window, configuration.source, iceFailureReason(error));
        }
        caFile.reset();

        checkEndpoints(window, state, configuration, loadsTls, builtIn);
        checkReplicaGroups(window, state, configuration);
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
