// SPDX-License-Identifier: GPL-2.0-only
#include "ReleaseNumbers.h"

#include "AtomicFiles.h"
#include "PublishError.h"

#include <QFileInfo>

namespace Publish {

namespace {

constexpr qint64 fileLimit = qint64(1024) * 1024;

} // namespace

ReleaseNumbers::ReleaseNumbers(const QString& keyPath) : _path(keyPath + QStringLiteral(".releases"))
{
    if (!QFileInfo::exists(_path))
        return;
    const QByteArray content = readSmallFile(_path, fileLimit);
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty() && i == lines.size() - 1)
            break;
        const qsizetype space = lines[i].indexOf(' ');
        bool ok = space > 0;
        const qint64 number = ok ? lines[i].left(space).toLongLong(&ok) : 0;
        const QString channel = QString::fromUtf8(lines[i].mid(space + 1));
        if (!ok || number <= 0 || channel.isEmpty() || _last.contains(channel))
            throw PublishError(QStringLiteral("%1, line %2, is not \"<number> <channel>\" of a channel not named "
                                              "before; restore the file from a backup")
                                   .arg(_path)
                                   .arg(i + 1));
        _last.insert(channel, number);
    }
}

void ReleaseNumbers::requireAbove(const QString& channel, qint64 number) const
{
    if (number <= last(channel))
        throw PublishError(QStringLiteral("release %1 of \"%2\" is not above %3, the last one signed with this key "
                                          "(%4)")
                               .arg(number)
                               .arg(channel)
                               .arg(last(channel))
                               .arg(_path));
}

void ReleaseNumbers::take(const QString& channel, qint64 number)
{
    requireAbove(channel, number);
    QMap<QString, qint64> next = _last;
    next.insert(channel, number);
    QByteArray content;
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        content += QByteArray::number(it.value()) + ' ' + it.key().toUtf8() + '\n';
    writeAtomically(_path, content);
    _last = next;
}

} // namespace Publish
