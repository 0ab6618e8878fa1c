#include "launcher/trust/InstalledRelease.h"

#include "launcher/release/ManifestReader.h"
#include "launcher/trust/PublisherKey.h"
#include "launcher/trust/ReleaseRecord.h"
#include "launcher/trust/ReleaseRefused.h"
#include "launcher/trust/TrustedRelease.h"

#include <QFile>
#include <QFileInfo>

namespace Launcher {

namespace {

QByteArray readInstalled(const QString& name)
{
    const QFileInfo info(name);
    if (info.isSymLink() || !info.isFile())
        throw ReleaseRefused(QStringLiteral("the installation holds no %1 of the release").arg(name));
    if (info.size() > maximumManifestSize)
        throw ReleaseRefused(QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(maximumManifestSize));
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw ReleaseRefused(QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString()));
    QByteArray bytes = file.read(maximumManifestSize + 1);
    if (bytes.size() > maximumManifestSize)
        throw ReleaseRefused(QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(maximumManifestSize));
    return bytes;
}

} // namespace

InstalledFileCheck installedReleaseCheck(const QString& channel)
{
    const std::optional<PublicKey> key = publisherKey();
    if (!key)
        return {};
    return [key = *key, channel](const QString& file, const QString& releasePath) {
        try {
            const std::shared_ptr<const TrustedRelease> release =
                TrustedRelease::verify(readInstalled(manifestFileName), readInstalled(signatureFileName), key, channel,
                                       highestReleaseSeen(channel));
            return release->fileProblem(file, releasePath);
        } catch (const ReleaseRefused& refused) {
            return refused.reason();
        }
    };
}

} // namespace Launcher
