// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/trust/InstalledRelease.h"

#include "launcher/release/ManifestReader.h"
#include "launcher/trust/PublisherKey.h"
#include "launcher/trust/ReleaseRecord.h"
#include "launcher/trust/ReleaseRefused.h"
#include "launcher/trust/TrustedRelease.h"

#include "launcher/installation/InstallRoot.h"

#include <algorithm>
#include <exception>

namespace Launcher {

namespace {

// Read through the installation's door: a link under the manifest's name is
// refused, not followed, and the size is bounded while reading.
QByteArray readInstalled(const QString& name)
{
    // Whatever goes wrong here leaves as ReleaseRefused, the one type the callers below turn into
    // a result.
    try {
        const InstallRoot root(".");
        const InstallRoot::Status status = root.status(name.toStdString());
        if (status.kind != InstallRoot::Kind::File)
            throw ReleaseRefused(QStringLiteral("the installation holds no %1 of the release").arg(name));
        // The size is compared first so that the refusal can name the limit. The same limit goes
        // to the read as well, since the file may change between the two steps.
        if (status.size > std::uint64_t(maximumManifestSize))
            throw ReleaseRefused(QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(maximumManifestSize));
        const std::string bytes = root.readSmallFile(name.toStdString(), std::uint64_t(maximumManifestSize));
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    } catch (const ReleaseRefused&) {
        // ReleaseRefused is itself a std::exception, so without this handler the reasons above
        // would be wrapped again as "cannot be read".
        throw;
    } catch (const std::exception& error) {
        throw ReleaseRefused(QStringLiteral("%1 cannot be read: %2").arg(name, QString::fromStdString(error.what())));
    }
}

} // namespace

InstalledFileCheck installedReleaseCheck(const QString& channel)
{
    const std::optional<PublicKey> key = publisherKey();
    if (!key)
        return {};
    // The key and channel are captured by value because the check is called after this function
    // has returned.
    return [key = *key, channel](const QString& file, const QString& releasePath) {
        try {
            const std::shared_ptr<const TrustedRelease> release =
                TrustedRelease::verify(readInstalled(manifestFileName), readInstalled(signatureFileName), key, channel,
                                       highestReleaseSeen(channel));
            return release->fileProblem(file, releasePath);
        } catch (const ReleaseRefused& refused) {
            // A refused release, including a settings record that is not understood, counts as a
            // problem of the file, so the caller gets a text and no exception.
            return refused.reason();
        }
    };
}

qint64 installedRelease(const QString& channel, const PublicKey& key)
{
    try {
        // The floor is 0 because the number itself is wanted here, even when it lies below the
        // recorded one; releaseFloor does the comparing.
        return TrustedRelease::verify(readInstalled(manifestFileName), readInstalled(signatureFileName), key, channel,
                                      0)
            ->manifest()
            .release;
    } catch (const ReleaseRefused&) {
        // No release of this channel is installed, or not one the publisher
        // signed: it sets no floor.
        return 0;
    }
}

qint64 releaseFloor(const QString& channel, const PublicKey& key)
{
    // Recorded 7 and installed 9 give 9; with the settings gone, 0 and 9 still give 9.
    return std::max(highestReleaseSeen(channel), installedRelease(channel, key));
}

} // namespace Launcher
