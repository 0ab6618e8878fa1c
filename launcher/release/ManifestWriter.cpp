// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/ManifestWriter.h"

#include "launcher/release/ManifestReader.h"

#include <algorithm>

namespace Launcher {

namespace {

bool byPathBytes(const QString& a, const QString& b)
{
    return a.toUtf8() < b.toUtf8();
}

} // namespace

QByteArray writeManifest(const ReleaseManifest& manifest)
{
    QStringList directories = manifest.directories;
    std::sort(directories.begin(), directories.end(), byPathBytes);
    std::vector<ReleaseFile> files = manifest.files;
    std::sort(files.begin(), files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return byPathBytes(a.path, b.path); });
    std::vector<ReleaseDelta> deltas = manifest.deltas;
    std::sort(deltas.begin(), deltas.end(),
              [](const ReleaseDelta& a, const ReleaseDelta& b) { return byPathBytes(a.path(), b.path()); });

    QByteArray text = QByteArray(manifestHeader) + '\n';
    text += "channel " + manifest.channel.toUtf8() + '\n';
    text += "release " + QByteArray::number(manifest.release) + '\n';
    for (const QString& directory : directories)
        text += "dir " + directory.toUtf8() + '\n';
    for (const ReleaseFile& file : files)
        text += "file " + file.sha256.toHex() + ' ' + QByteArray::number(file.size) + ' '
            + (file.executable ? 'x' : '-') + ' ' + file.path.toUtf8() + '\n';
    for (const ReleaseDelta& delta : deltas)
        text += "delta " + delta.sha256.toHex() + ' ' + QByteArray::number(delta.size) + ' '
            + delta.fromVersion.toUtf8() + ' ' + delta.path().toUtf8() + '\n';

    readManifest(text);
    return text;
}

} // namespace Launcher
