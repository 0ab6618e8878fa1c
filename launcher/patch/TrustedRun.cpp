// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/TrustedRun.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/engine/ServedFile.h"
#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/PatchServerProxy.h"
#include "launcher/release/ManifestReader.h"
#include "launcher/trust/InstalledRelease.h"
#include "launcher/trust/PublisherKey.h"
#include "launcher/trust/ReleaseRecord.h"
#include "launcher/trust/ReleaseRefused.h"
#include "launcher/trust/TrustedRelease.h"

#include <QDir>

namespace Launcher {

namespace {

// An Ed25519 signature is 64 bytes; a little room lets a longer one be read
// and refused by the check rather than by the fetch.
constexpr qsizetype largestSignature = 4096;

// Both byte strings are unverified until TrustedRelease::verify has taken them.
struct ServedRelease {
    QByteArray manifest;
    QByteArray signature;
};

// Reads manifest and signature through one proxy. If either fetch throws, neither is kept, so the
// next server tried supplies both again.
ServedRelease fetchFrom(const PatchRunState& state, const std::string& proxy)
{
    // The unchecked cast makes no remote call, so an unreachable server shows up at the first
    // fetch.
    const IcePatch2::FileServerPrx server =
        IcePatch2::FileServerPrx::uncheckedCast(state.communicator->stringToProxy(proxy));
    const auto fetch = [&server](const QString& name, qsizetype limit) {
        try {
            const std::string content = fetchServedFile(server, name.toStdString(), std::uint64_t(limit));
            return QByteArray(content.data(), qsizetype(content.size()));
        } catch (const IcePatch2::FileAccessException&) {
            // The server did answer: as a ReleaseRefused this passes by the LocalException handler
            // of fetchFromFirstAnswering, and no further server is tried.
            throw ReleaseRefused(QStringLiteral("the patch server has no %1").arg(name));
        } catch (const UnusableServedFile& unusable) {
            throw ReleaseRefused(QString::fromStdString(unusable.what()));
        }
    };
    ServedRelease served;
    served.manifest = fetch(manifestFileName, maximumManifestSize);
    served.signature = fetch(signatureFileName, largestSignature);
    return served;
}

// The servers in the order the full patch tries them, or its replica group.
// The full patch names the servers that did not answer when it tries them
// itself.
ServedRelease fetchFromFirstAnswering(const PatchRunState& state)
{
    const std::string instanceName = state.properties->getPropertyWithDefault("IcePatch2.InstanceName", "IcePatch2");
    if (!state.settings.replicaGroup.empty()) {
        // An Ice.Plugin.IceSSL entry with any value asks for the secure form of the proxy.
        const bool secure = !state.properties->getProperty("Ice.Plugin.IceSSL").empty();
        return fetchFrom(state, replicaGroupProxy(instanceName, state.settings.replicaGroup, secure));
    }
    const std::array<std::string, 4>& endpoints = state.settings.endpoints;
    for (std::size_t attempt = 0;; ++attempt) {
        try {
            return fetchFrom(state, instanceName + "/server:" + endpoints[attempt]);
        } catch (const Ice::LocalException&) {
            // With only the first two endpoints filled, a failure of the first leads to the
            // second, and a failure of the second is rethrown because entry 2 is empty. The size
            // test comes first so that index 4 is never read.
            if (attempt == endpoints.size() - 1 || endpoints[attempt + 1].empty())
                throw;
        }
    }
}

} // namespace

void fetchTrustedRelease(WindowBridge& window, PatchRunState& state)
{
    const std::optional<PublicKey> key = publisherKey();
    if (!key)
        return;
    // The manifest's paths, and the checks of the files the launcher starts
    // and swaps in, are those of the installation root.
    if (QDir(QString::fromStdString(state.settings.directory)).absolutePath() != QDir::current().absolutePath())
        throw ReleaseRefused(QStringLiteral("a signed release is installed at the installation root, not in "
                                            "IcePatch2.Directory \"%1\"")
                                 .arg(QString::fromStdString(state.settings.directory)));
    const QString channel = window.distributionRelease.load();
    // Looked up for this channel and key before anything is fetched, so the release about to be
    // fetched has no say in it.
    const qint64 highestSeen = releaseFloor(channel, *key);
    window.SetWorkingOnText(QStringLiteral("Release manifest"));
    const ServedRelease served = fetchFromFirstAnswering(state);
    state.release = TrustedRelease::verify(served.manifest, served.signature, *key, channel, highestSeen);
    window.AddStatusText(QStringLiteral("Release %1 of %2 is signed by the publisher.")
                             .arg(state.release->manifest().release)
                             .arg(channel));
}

void checkInstallationAgainstRelease(WindowBridge& window, const PatchRunState& state)
{
    if (!state.release)
        return;
    window.SetWorkingOnText(QStringLiteral("Checking the installation against the release"));
    // At most one mismatch comes back, so the exception names the first problem and not a full
    // list.
    if (const std::optional<QString> mismatch = state.release->firstMismatch())
        throw ReleaseRefused(*mismatch);
}

void recordTrustedRelease(WindowBridge& window, const PatchRunState& state)
{
    if (!state.release)
        return;
    // A number that cannot be saved costs a warning only; the run is not failed for it.
    if (!recordReleaseSeen(window.distributionRelease.load(), state.release->manifest().release))
        window.AddStatusText(QStringLiteral("Warning - Saving the release number in registry failed"));
}

} // namespace Launcher
