// SPDX-License-Identifier: GPL-2.0-only
#include "support/TreeState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <QDateTime>
#include <QFileInfo>
#else
#include <sys/stat.h>
#endif

namespace Launcher::Testing {

namespace {

void describe(const QString& root, const QString& relative, const QString& skipped, TreeState& state)
{
    const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
#ifdef _WIN32
    // Windows keeps no POSIX status; its file times are as fine as Qt shows them.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        qFatal("cannot look at %s", qPrintable(path));
    const QString changed =
        QStringLiteral(" changed %1").arg(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
    const bool isLink = info.isSymLink();
    const bool isDirectory = info.isDir();
#else
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("cannot look at %s", qPrintable(path));
    const QString changed = QStringLiteral(" changed %1.%2").arg(status.st_mtim.tv_sec).arg(status.st_mtim.tv_nsec);
    const bool isLink = S_ISLNK(status.st_mode);
    const bool isDirectory = S_ISDIR(status.st_mode);
#endif
    const QString key = relative.isEmpty() ? QStringLiteral(".") : relative;
    if (isLink) {
        state.insert(key, QStringLiteral("link to ") + QFile::symLinkTarget(path) + changed);
    } else if (isDirectory) {
        state.insert(key, QStringLiteral("directory") + changed);
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            if (!(relative.isEmpty() && name == skipped))
                describe(root, relative.isEmpty() ? name : relative + QLatin1Char('/') + name, skipped, state);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        state.insert(key, QStringLiteral("file ") + QString::fromLatin1(digest) + changed);
    }
}

} // namespace

TreeState treeState(const QString& root, const QString& skipped)
{
    TreeState state;
    describe(root, QString(), skipped, state);
    return state;
}

QString firstChange(const TreeState& before, const TreeState& after)
{
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry)
        if (after.value(entry.key()) != entry.value())
            return QStringLiteral("changed or gone: ") + entry.key();
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry)
        if (!before.contains(entry.key()))
            return QStringLiteral("appeared: ") + entry.key();
    return {};
}

} // namespace Launcher::Testing
