#pragma once

#include "launcher/installation/ContentAdmission.h"

#include <Ice/Communicator.h>
#include <IcePatch2/ClientUtil.h>

#include <memory>
#include <set>
#include <string>

namespace Launcher {

// The patcher for the server and installation the communicator's
// IcePatch2Client.* properties name (Proxy, Directory, Thorough, ChunkSize,
// Remove, as the stock client reads them). Contacts the server once, so an
// unreachable one throws here and the caller can move on to the next. No
// removal takes the paths in `kept` from the disk.
IcePatch2::PatcherPtr createEnginePatcher(const Ice::CommunicatorPtr& communicator,
                                          const IcePatch2::PatcherFeedbackPtr& feedback,
                                          std::shared_ptr<const ContentAdmission> admission,
                                          std::set<std::string> kept = {});

} // namespace Launcher
