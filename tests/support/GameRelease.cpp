// SPDX-License-Identifier: GPL-2.0-only
#include "support/GameRelease.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace Launcher::Testing {

// Generates successive releases of a made-up game and compares file trees by content. The release
// number decides which numbered files exist and what they hold, so two releases differ in a known
// way. publishedFiles gives the expected map from the server's tree, everyFile makes one of any
// directory, and firstFileDifference names the first path where two maps disagree.
void writeGameRelease(const ServerTree& tree, int version, int smallFiles)
{
    // With 100 small files, release 1 has numbers 0 to 99 and release 2 has 20 to 119.
    const int first = 20 * (version - 1);
    for (int i = first; i < first + smallFiles; ++i) {
        const QString name = QStringLiteral("q/data/set%1/file%2.txt").arg(i % 12).arg(i, 4, 10, QLatin1Char('0'));
        // File 24 reads the same in both of these releases, while file 25 names its release and
        // ends in 25 times 'z'.
        const QByteArray content = i % 3 == 0 ? "file " + QByteArray::number(i) + ", the same in every release\n"
                                              : "file " + QByteArray::number(i) + " of release "
                + QByteArray::number(version) + '\n' + QByteArray(i % 700, char('a' + i % 26));
        tree.write(name, content);
    }
    tree.write(QStringLiteral("q/PublicRelease/textures.q"), randomBytes(192 * 1024, quint32(100 + version)));
    writeRelease(tree, version, 384 * 1024);
}

QMap<QString, QByteArray> everyFile(const QString& root, const QStringList& leftOut)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (leftOut.contains(it.fileName()))
            continue;
        QFile in(file);
        // A file that cannot be opened stays in the map under a marker instead of vanishing from
        // the comparison.
        files.insert(QDir(root).relativeFilePath(file), in.open(QIODevice::ReadOnly) ? in.readAll() : "<unreadable>");
    }
    return files;
}

QMap<QString, QByteArray> publishedFiles(const ServerTree& tree)
{
    QMap<QString, QByteArray> files = everyFile(tree.path(), {QStringLiteral("IcePatch2.sum")});
    // erase() hands back the following element, so the loop steps on only past a file it keeps.
    for (auto file = files.begin(); file != files.end();)
        file = file.key().endsWith(QLatin1String(".bz2")) ? files.erase(file) : std::next(file);
    return files;
}

QString firstFileDifference(const QMap<QString, QByteArray>& expected, const QMap<QString, QByteArray>& actual)
{
    for (auto file = expected.cbegin(); file != expected.cend(); ++file)
        if (actual.value(file.key()) != file.value())
            return QStringLiteral("differs or missing: ") + file.key();
    for (auto file = actual.cbegin(); file != actual.cend(); ++file)
        if (!expected.contains(file.key()))
            return QStringLiteral("not in the release: ") + file.key();
    return {};
}

} // namespace Launcher::Testing
