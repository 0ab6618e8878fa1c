// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/installation/ContentAdmission.h"
#include "launcher/release/ReleaseManifest.h"

#include <QByteArray>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Launcher {

// The patch engine's admission over a verified manifest: the installation may
// hold its root, the manifest's directories and files, and the manifest and
// its signature themselves; a file goes into place only with the size and
// SHA-256 the manifest lists, the manifest and its signature only as exactly
// the bytes that were verified.
class ManifestAdmission : public ContentAdmission {
public:
    ManifestAdmission(const ReleaseManifest& manifest, const QByteArray& manifestBytes, const QByteArray& signature);

    bool lists(const std::string& path) const override;
    bool admits(const std::string& path, std::uint64_t size,
                const std::array<unsigned char, 32>& sha256) const override;
    std::optional<std::uint64_t> listedSize(const std::string& path) const override;

private:
    struct Content {
        std::uint64_t size;
        QByteArray sha256;
    };

    void addFile(const QString& path, std::uint64_t size, const QByteArray& sha256);

    std::unordered_set<std::string> _directories;
    std::unordered_map<std::string, Content> _files;
};

} // namespace Launcher
