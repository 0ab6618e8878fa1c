// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/VerificationMarker.h"

#include "launcher/engine/SummaryFile.h"
#include "launcher/installation/InstallRoot.h"

namespace Launcher {

// Only the presence of the marker carries information: whatever kind of entry stands at its name
// counts as pending, and finishing removes it before syncing the directory that held it.
bool verificationPending(const InstallRoot& root)
{
    return root.status(verificationMarkerFileName).kind != InstallRoot::Kind::Missing;
}

void markVerificationStarted(const InstallRoot& root)
{
    root.replaceFile(verificationMarkerFileName, std::string());
}

void markVerificationFinished(const InstallRoot& root)
{
    root.removeFile(verificationMarkerFileName);
    root.syncDirectory(".");
}

} // namespace Launcher
