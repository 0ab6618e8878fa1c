// SPDX-License-Identifier: GPL-2.0-only
// The configuration step of an update run reads the channel's "patch.conf", a
// file that may be damaged or hand-edited. Whatever it holds, the step either
// gets the run ready with the file's settings, or refuses the file with a line
// that names it and fails with its own text. A file that is there never gives
// way to the built-in defaults.

#include "launcher/patch/PatchConfiguration.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PatchSettings.h"

#include "FuzzWindow.h"

#include <Ice/Initialize.h>
#include <IceUtil/Config.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using Launcher::Fuzzing::finding;
using Launcher::Fuzzing::FuzzWindow;

namespace {

const char* const configurationFile = "patch.conf";
const char* const configurationError = "Configuration file error - update failed!";
const QString refusal = QStringLiteral("Error: patch.conf cannot be used: ");

// The lines a configuration step may add for a file that is there: warnings of
// keys nobody knows, and, as its last line, why the file was refused.
bool explainedLines(const QStringList& lines, bool refused)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const bool unknownKey = line.startsWith(QLatin1String("Warning: unknown key "))
            && line.endsWith(QLatin1String(" in patch.conf is ignored"));
        const bool reason = refused && i == lines.size() - 1 && line.startsWith(refusal);
        if (!unknownKey && !reason)
            return false;
    }
    return !refused || (!lines.isEmpty() && lines.last().startsWith(refusal));
}

// Ice acts on some of its own properties as soon as a communicator starts: it
// loads plug-in libraries, redirects its output to files, opens admin
// endpoints, starts thread pools. A fuzzer must not do that to the machine it
// runs on, so the communicator is only started for files whose Ice keys all
// belong to these groups; the file's parsing is fuzzed either way.
bool startsCommunicatorSafely(const Ice::PropertiesPtr& properties)
{
    static const char* const harmless[] = {"IcePatch2.",      "IcePatch2Client.",   "Ice.Default.",
                                           "Ice.Override.",   "Ice.Trace.",         "Ice.Warn.",
                                           "Ice.ACM.",        "Ice.RetryIntervals", "Ice.MessageSizeMax",
                                           "Ice.IPv4",        "Ice.IPv6",           "Ice.PreferIPv6Address",
                                           "Ice.ProgramName", "Ice.ToStringMode"};
    for (const auto& [key, value] : properties->getPropertiesForPrefix("")) {
        const bool ices = key.rfind("Ice", 0) == 0 || key.rfind("Freeze", 0) == 0 || key.rfind("Glacier2", 0) == 0;
        if (!ices)
            continue;
        bool known = false;
        for (const char* prefix : harmless)
            known = known || key.rfind(prefix, 0) == 0;
        if (!known)
            return false;
    }
    return true;
}

bool sameSettings(const Launcher::PatchSettings& a, const Launcher::PatchSettings& b)
{
    return a.directory == b.directory && a.thorough == b.thorough && a.remove == b.remove && a.endpoints == b.endpoints
        && a.prepatchEndpoints == b.prepatchEndpoints;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Launcher::Fuzzing::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Launcher::Fuzzing::writeInput(configurationFile, data, size);

    // The file as the run's property set reads it.
    const Ice::PropertiesPtr fromFile = Ice::createProperties();
    bool loaded = true;
    try {
        fromFile->load(configurationFile);
    } catch (const IceUtil::Exception&) {
        loaded = false;
    }
    const Launcher::PatchSettings expected = Launcher::PatchSettings::read(fromFile);
    if (!loaded || !startsCommunicatorSafely(fromFile))
        return 0;

    // The run's whole configuration step.
    FuzzWindow window;
    Launcher::PatchRunState state;
    bool refused = false;
    try {
        if (Launcher::configurePatchRun(window, state, {"Launcher"}, ICE_INT_VERSION)
            != Launcher::ConfigurationOutcome::Ready)
            finding("a library repair without a version mismatch");
        if (!state.communicator || !state.properties || !state.feedback)
            finding("a run declared ready without its communicator, properties or feedback");
        if (!sameSettings(state.settings, expected))
            finding("the run's settings differ from the file's");
    } catch (const char* text) {
        if (std::strcmp(text, configurationError) != 0)
            finding("an unexpected text thrown by the configuration step");
        refused = true;
    }
    if (!explainedLines(window.statusLines, refused))
        finding("the configuration step fell back, or refused the file without saying why");
    if (state.communicator)
        state.communicator->destroy();
    return 0;
}
