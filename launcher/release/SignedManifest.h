// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/ReleaseManifest.h"

#include <QByteArray>
#include <QString>

namespace Launcher {

class PublicKey;

// The manifest of a release that this installation may take: the signature
// is the publisher's over exactly these bytes (checked before anything in
// them is read), the manifest is for the installation's channel, and its
// release number is not below the highest the installation has seen (a
// number seen before is the same release fetched again). Throws ReleaseError
// with the reason otherwise.
ReleaseManifest readSignedManifest(const QByteArray& manifest, const QByteArray& signature, const PublicKey& key,
                                   const QString& channel, qint64 highestReleaseSeen);

} // namespace Launcher
