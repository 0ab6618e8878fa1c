// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/feedback/DialogPatcherFeedback.h"
#include "launcher/installation/ContentAdmission.h"
#include "launcher/installation/InstallRoot.h"
#include "launcher/patch/PatchSettings.h"
#include "launcher/trust/TrustedRelease.h"

#include <Ice/Communicator.h>
#include <IcePatch2/ClientUtil.h>

#include <memory>
#include <set>
#include <string>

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
    // The release the publisher signed, once its manifest checked out; null
    // when the launcher was built without the publisher's key.
    std::shared_ptr<const TrustedRelease> release;
    // The release as the full patch's patchers see it, set for them alone (the
    // prepatch phase fetches a delta, which the release lists apart); null
    // without a release.
    std::shared_ptr<const ContentAdmission> admission;
    // The installation root, opened once the run holds the installation.
    std::unique_ptr<const InstallRoot> installation;
    // What no patcher of the run removes, whatever the server lists: the
    // launcher's own files, the channels' configuration and the run's own
    // records, with the folders that hold them.
    std::set<std::string> kept;
};

} // namespace Launcher
