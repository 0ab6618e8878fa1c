// SPDX-License-Identifier: GPL-2.0-only
#pragma once

namespace Launcher {

class WindowBridge;
struct PatchRunState;

// The steps of an update run that hold it to what the publisher signed. Each
// does nothing in a launcher built without the publisher's key.

// Fetches the release manifest and its signature from the first patch server
// that answers, before anything in the installation changes, and keeps the
// release in the run once it checked out: signed by the publisher, for the
// installation's channel, not below the highest release taken before. Throws
// ReleaseRefused saying why not, and the last server's Ice error when none
// answers.
void fetchTrustedRelease(WindowBridge& window, PatchRunState& state);

// After the verification pass: every file of the release is in the
// installation with its listed size and SHA-256. Throws ReleaseRefused naming
// the first one that is not.
void checkInstallationAgainstRelease(WindowBridge& window, const PatchRunState& state);

// After a run that succeeded: its release becomes the lowest one this
// installation takes from now on.
void recordTrustedRelease(WindowBridge& window, const PatchRunState& state);

} // namespace Launcher
