// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/fileops/InstalledFileCheck.h"
#include "launcher/installation/ContentAdmission.h"
#include "launcher/release/ReleaseManifest.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace Launcher {

class PublicKey;

// A release whose manifest checked out against the publisher's key, with the
// exact bytes of the manifest and of its signature. Paths are relative to the
// installation root, where a checked release is installed.
class TrustedRelease {
public:
    // Checks the manifest (readSignedManifest) and keeps it; throws
    // ReleaseRefused saying why it cannot be taken.
    static std::shared_ptr<const TrustedRelease> verify(const QByteArray& manifest, const QByteArray& signature,
                                                        const PublicKey& key, const QString& channel,
                                                        qint64 highestReleaseSeen);

    const ReleaseManifest& manifest() const { return _manifest; }
    const QByteArray& manifestBytes() const { return _manifestBytes; }
    const QByteArray& signature() const { return _signature; }

    // Why the file may not be used as the release's file at releasePath (not
    // listed, reached through a symbolic link, another size or SHA-256, not
    // readable), or an empty text when its content is exactly the listed one.
    QString fileProblem(const QString& file, const QString& releasePath) const;

    // The same for the delta from an installed asset version, at its place in
    // the installation, against the manifest's entry for that delta.
    QString deltaProblem(const QString& fromVersion) const;

    // The first file of the manifest that the installation does not hold as
    // listed, said in one line; nothing when every one matches.
    std::optional<QString> firstMismatch() const;

    // The engine's view of the release: the listed paths, and content only as
    // listed (the manifest and its signature only as these bytes).
    std::shared_ptr<const ContentAdmission> admission() const;

    // fileProblem as the file operations take it; keeps the release alive.
    static InstalledFileCheck checkAgainst(std::shared_ptr<const TrustedRelease> release);

private:
    TrustedRelease(ReleaseManifest manifest, QByteArray manifestBytes, QByteArray signature);

    QString contentProblem(const QString& file, qint64 size, const QByteArray& sha256) const;
    QString installedContentProblem(const QString& file, qint64 size, const QByteArray& sha256) const;

    ReleaseManifest _manifest;
    QByteArray _manifestBytes;
    QByteArray _signature;
};

} // namespace Launcher
