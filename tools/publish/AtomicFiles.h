// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QString>

namespace Publish {

// Writes the file through a temporary file beside it, flushed to disk and
// renamed over the old one: a reader sees the old content or the new, never a
// part. Throws PublishError naming the file and the reason.
void writeAtomically(const QString& path, const QByteArray& content);

// Reads a whole file of at most `limit` bytes. Throws PublishError naming the
// file and the reason.
QByteArray readSmallFile(const QString& path, qint64 limit);

} // namespace Publish
