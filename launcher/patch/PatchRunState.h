#pragma once

#include "launcher/engine/ContentAdmission.h"
#include "launcher/feedback/DialogPatcherFeedback.h"
#include "launcher/patch/PatchSettings.h"

#include <Ice/Communicator.h>
#include <IcePatch2/ClientUtil.h>

#include <memory>

namespace Launcher {

// What one patch run holds: created empty when the run starts, released when
// it returns. Every patcher reads its settings from the communicator's own
// property set, so the run steers each one by setting properties just before
// constructing it.
struct PatchRunState {
    Ice::CommunicatorPtr communicator;
    Ice::PropertiesPtr properties;
    DialogPatcherFeedbackPtr feedback;
    IcePatch2::PatcherPtr patcher;
    PatchSettings settings;
    // Set once the publisher's signed manifest for this run checked out; null
    // when the launcher was built without the publisher's key.
    std::shared_ptr<const ContentAdmission> admission;
};

} // namespace Launcher
