#pragma once

#include "launcher/engine/ContentAdmission.h"

#include <Ice/Communicator.h>
#include <IcePatch2/ClientUtil.h>

#include <memory>

namespace Launcher {

// The patcher for the server and installation the communicator's
// IcePatch2Client.* properties name (Proxy, Directory, Thorough, ChunkSize,
// Remove, as the stock client reads them). Contacts the server once, so an
// unreachable one throws here and the caller can move on to the next.
IcePatch2::PatcherPtr createEnginePatcher(const Ice::CommunicatorPtr& communicator,
                                          const IcePatch2::PatcherFeedbackPtr& feedback,
                                          std::shared_ptr<const ContentAdmission> admission);

} // namespace Launcher
