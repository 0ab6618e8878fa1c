// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/EnginePatcherFactory.h"

#include "launcher/engine/EnginePatcher.h"

#include <Ice/Properties.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace Launcher {

namespace {

constexpr Ice::Int kilobyte = 1024;
// Room for the protocol's header in a reply of the largest size allowed.
constexpr Ice::Int replyHeadroom = 512;
// Ice's own default when the configuration sets no limit on invocations.
constexpr int fallbackInvocationTimeout = 60000;

// The stock client's chunk: the steps in which it reports progress.
Ice::Long progressStep(Ice::Int chunk, Ice::Int sizeMax)
{
    if (chunk < 1)
        chunk = 1;
    else if (sizeMax > 0 && chunk > sizeMax)
        chunk = sizeMax;
    if (chunk == sizeMax)
        return static_cast<Ice::Long>(chunk) * kilobyte - replyHeadroom;
    return static_cast<Ice::Long>(chunk) * kilobyte;
}

} // namespace

EngineSettings engineSettings(const Ice::PropertiesPtr& properties, const std::string& directory, bool thorough,
                              int remove, std::set<std::string> kept)
{
    EngineSettings settings;
    settings.directory = directory.empty() ? "." : directory;
    settings.thorough = thorough;
    settings.remove = remove;
    settings.kept = std::move(kept);
    settings.pipeline.emptiedFileKeepsItsMode = settings.remove < 1;

    const Ice::Int sizeMax = properties->getPropertyAsIntWithDefault("Ice.MessageSizeMax", 1024);
    PipelineSettings& pipeline = settings.pipeline;
    pipeline.progressStep =
        progressStep(properties->getPropertyAsIntWithDefault("IcePatch2Client.ChunkSize", 100), sizeMax);
    if (sizeMax > 0)
        pipeline.requestSize =
            std::min<Ice::Long>(pipeline.requestSize, static_cast<Ice::Long>(sizeMax) * kilobyte - replyHeadroom);
    // A chunk size the configuration asks for bounds the requests too, as it
    // does for the stock client: an operator who wants small requests (a
    // server with little memory, a test that needs a download to last) gets
    // them. Unset, the progress step stays the stock one and requests are
    // as large as a fast link needs.
    if (!properties->getProperty("IcePatch2Client.ChunkSize").empty())
        pipeline.requestSize = std::min<Ice::Long>(pipeline.requestSize, pipeline.progressStep);
    pipeline.requestSize = std::max<Ice::Long>(pipeline.requestSize, 1);
    // At least four: besides decompressing, a worker waits for the disk
    // (a large file is flushed before its rename, a batch of small ones
    // together), and flushes made at the same time share the file system's
    // journal commits.
    pipeline.workers = std::clamp(std::thread::hardware_concurrency(), 4u, 8u);
    return settings;
}

IcePatch2::PatcherPtr createEnginePatcher(const Ice::ObjectPrx& proxy, const IcePatch2::PatcherFeedbackPtr& feedback,
                                          std::shared_ptr<const ContentAdmission> admission, EngineSettings settings)
{
    // One ice_isA: a server that does not answer fails here.
    IcePatch2::FileServerPrx server = IcePatch2::FileServerPrx::checkedCast(proxy);
    if (!server)
        throw std::runtime_error("proxy `" + proxy->ice_toString() + "' is not a file server.");
    // Every wait of the run is bounded: by the configured invocation timeout,
    // or by Ice's customary minute when the configuration lifted it.
    int invocationTimeout = server->ice_getInvocationTimeout();
    if (invocationTimeout <= 0) {
        invocationTimeout = fallbackInvocationTimeout;
        server = server->ice_invocationTimeout(invocationTimeout);
    }
    PipelineSettings& pipeline = settings.pipeline;
    pipeline.invocationTimeout = std::chrono::milliseconds(invocationTimeout);
    pipeline.workerSilence = std::chrono::milliseconds(std::max(2 * invocationTimeout, 120000));
    return new EnginePatcher(server, feedback, std::move(admission), std::move(settings));
}

} // namespace Launcher
