// SPDX-License-Identifier: GPL-2.0-only
#include "AtomicFiles.h"

#include "PublishError.h"

#include <QFile>
#include <QSaveFile>

namespace Publish {

void writeAtomically(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    // QSaveFile replaces the target in commit() alone, so when any step of this chain fails the
    // old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

QByteArray readSmallFile(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // One byte beyond the limit is asked for: with a limit of 10, a longer file yields 11 bytes
    // and is refused below, without being read whole.
    QByteArray content = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (content.size() > limit)
        throw PublishError(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit));
    return content;
}

} // namespace Publish
