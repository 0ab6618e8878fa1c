// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/trust/ManifestAdmission.h"

#include "launcher/release/Sha256.h"

#include <algorithm>

namespace Launcher {

ManifestAdmission::ManifestAdmission(const ReleaseManifest& manifest, const QByteArray& manifestBytes,
                                     const QByteArray& signature)
{
    // The engine names the root "." or "".
    _directories.insert(".");
    _directories.insert("");
    for (const QString& directory : manifest.directories)
        _directories.insert(directory.toStdString());
    for (const ReleaseFile& file : manifest.files)
        addFile(file.path, std::uint64_t(file.size), file.sha256);
    // These two sizes and hashes are taken from the verified bytes themselves, not from entries of
    // the manifest.
    addFile(manifestFileName, std::uint64_t(manifestBytes.size()), Sha256::of(manifestBytes));
    addFile(signatureFileName, std::uint64_t(signature.size()), Sha256::of(signature));
}

void ManifestAdmission::addFile(const QString& path, std::uint64_t size, const QByteArray& sha256)
{
    // emplace keeps the first content given for a path; a later one for the same path changes
    // nothing.
    _files.emplace(path.toStdString(), Content{size, sha256});
}

bool ManifestAdmission::lists(const std::string& path) const
{
    // Directories are known by name only, so they are listed here but never admitted as content.
    return _directories.count(path) > 0 || _files.count(path) > 0;
}

std::optional<std::uint64_t> ManifestAdmission::listedSize(const std::string& path) const
{
    const auto found = _files.find(path);
    // A directory and an unlisted path both give nothing, while a listed empty file gives 0.
    if (found == _files.end())
        return std::nullopt;
    return found->second.size;
}

bool ManifestAdmission::admits(const std::string& path, std::uint64_t size,
                               const std::array<unsigned char, 32>& sha256) const
{
    const auto found = _files.find(path);
    if (found == _files.end() || found->second.size != size)
        return false;
    const QByteArray& listed = found->second.sha256;
    // The length is compared first: std::equal reads 32 bytes from the listed hash and would run
    // past the end of a shorter one.
    return listed.size() == qsizetype(sha256.size())
        && std::equal(sha256.begin(), sha256.end(), reinterpret_cast<const unsigned char*>(listed.constData()));
}

} // namespace Launcher
