// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/EnginePatcher.h"
#include "launcher/installation/ContentAdmission.h"

#include <Ice/Properties.h>
#include <Ice/Proxy.h>
#include <IcePatch2/ClientUtil.h>

#include <memory>
#include <set>
#include <string>

namespace Launcher {

// The engine's settings for one patcher: the data directory, thorough and
// removal as given, and the transport's sizes from the communicator's
// properties (Ice.MessageSizeMax, and IcePatch2Client.ChunkSize, which sets
// the progress steps as it does for the stock client). No removal takes the
// paths in `kept` from the disk.
EngineSettings engineSettings(const Ice::PropertiesPtr& properties, const std::string& directory, bool thorough,
                              int remove, std::set<std::string> kept = {});

// The patcher for the file server behind `server` and the installation the
// settings name. Contacts the server once, so an unreachable one throws here
// and the caller can move on to the next.
IcePatch2::PatcherPtr createEnginePatcher(const Ice::ObjectPrx& server, const IcePatch2::PatcherFeedbackPtr& feedback,
                                          std::shared_ptr<const ContentAdmission> admission, EngineSettings settings);

} // namespace Launcher
