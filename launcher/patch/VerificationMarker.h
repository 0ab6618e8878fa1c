// SPDX-License-Identifier: GPL-2.0-only
#pragma once

namespace Launcher {

class InstallRoot;

// A run that patched files ends with a verification pass, which also removes
// what the release dropped. The marker lies in the installation while a pass
// is under way, so that a pass cut short by a kill or a closed window is made
// by the next run, even when that run patches nothing. Its name is
// verificationMarkerFileName, which no scan of the installation lists.

bool verificationPending(const InstallRoot& root);
// Both durable before they return.
void markVerificationStarted(const InstallRoot& root);
void markVerificationFinished(const InstallRoot& root);

} // namespace Launcher
