// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/SignedManifest.h"

#include "launcher/release/ManifestReader.h"
#include "launcher/release/PublicKey.h"
#include "launcher/release/ReleaseError.h"

namespace Launcher {

ReleaseManifest readSignedManifest(const QByteArray& manifest, const QByteArray& signature, const PublicKey& key,
                                   const QString& channel, qint64 highestReleaseSeen)
{
    if (manifest.size() > maximumManifestSize)
        throw ReleaseError(QStringLiteral("the release manifest is larger than %1 bytes").arg(maximumManifestSize));
    if (!key.verify(manifest, signature))
        throw ReleaseError(QStringLiteral("the release manifest is not signed by the publisher"));
    ReleaseManifest read = readManifest(manifest);
    if (read.channel != channel)
        throw ReleaseError(
            QStringLiteral("the release manifest is for the channel \"%1\", not \"%2\"").arg(read.channel, channel));
    if (read.release < highestReleaseSeen)
        throw ReleaseError(QStringLiteral("the release manifest is of release %1, older than release %2 installed "
                                          "before")
                               .arg(read.release)
                               .arg(highestReleaseSeen));
    return read;
}

} // namespace Launcher
