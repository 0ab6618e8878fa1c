// SPDX-License-Identifier: GPL-2.0-only
#include "support/FileEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Launcher::Testing {

// Lays out a sandbox from a map of names to contents and reads its top level back into the same
// form, so that both can be compared. Two marker values stand for what plain bytes cannot express:
// placeEntries turns them into a directory or a link, and entriesOnDisk turns those back into the
// markers.
void placeEntries(const Sandbox& sandbox, const FileEntries& entries)
{
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        const QString path = sandbox.path(entry.key());
        if (entry.value() == directoryEntry) {
            sandbox.write(entry.key() + QStringLiteral("/keep"), "x");
        } else if (entry.value() == unreadableEntry) {
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !QFile::link(QStringLiteral("/proc/self/mem"), path))
                qFatal("cannot link %s", qPrintable(path));
        } else {
            sandbox.write(entry.key(), entry.value());
        }
    }
}

FileEntries entriesOnDisk(const Sandbox& sandbox)
{
    FileEntries entries;
    const QDir root(sandbox.root());
    const QFileInfoList infos =
        root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos) {
        // Tested first, as reading through this link would fail.
        if (info.isSymLink() && info.symLinkTarget() == QLatin1String("/proc/self/mem"))
            entries.insert(info.fileName(), unreadableEntry);
        else if (info.isDir())
            entries.insert(info.fileName(), directoryEntry);
        else
            entries.insert(info.fileName(), sandbox.read(info.fileName()));
    }
    return entries;
}

QStringList describeEntries(const FileEntries& entries)
{
    QStringList lines;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        const QByteArray& content = entry.value();
        // 41 bytes of 'a' become "<41 bytes of 'a'>", while 40 are shown whole. Empty content
        // takes the first branch, so at(0) has a byte to read.
        const QString shown = content.size() <= 40
            ? QString::fromLatin1(content)
            : QStringLiteral("<%1 bytes of '%2'>").arg(content.size()).arg(QLatin1Char(content.at(0)));
        lines << entry.key() + QStringLiteral(": ") + shown;
    }
    return lines;
}

} // namespace Launcher::Testing
