// SPDX-License-Identifier: GPL-2.0-only
// The installation root's file operations meeting symbolic links that lead
// outside it, with the kernel's one-step resolution and with the walk used
// where the kernel lacks it: nothing outside is read, written or removed.

#include "launcher/installation/InstallRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Launcher;

Q_DECLARE_METATYPE(Launcher::InstallRoot::Resolution)

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<cannot read>");
}

template<typename Operation>
bool throws(Operation operation)
{
    try {
        operation();
    } catch (const std::runtime_error&) {
        return true;
    }
    return false;
}

} // namespace

class InstallationConfinementTest : public QObject {
    Q_OBJECT

private slots:
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
};

void InstallationConfinementTest::linksAreNeverFollowed_data()
{
    QTest::addColumn<InstallRoot::Resolution>("resolution");
    QTest::newRow("kernel") << InstallRoot::Resolution::Kernel;
    QTest::newRow("component walk") << InstallRoot::Resolution::ComponentWalk;
}

void InstallationConfinementTest::linksAreNeverFollowed()
{
    QFETCH(InstallRoot::Resolution, resolution);
    QTemporaryDir base;
    const QString outside = base.filePath(QStringLiteral("outside"));
    const QString inside = base.filePath(QStringLiteral("root"));
    QVERIFY(QDir(base.path()).mkpath(QStringLiteral("outside/dir"))
            && QDir(base.path()).mkpath(QStringLiteral("root")));
    writeFile(outside + QStringLiteral("/victim"), "precious");
    writeFile(outside + QStringLiteral("/dir/kept"), "kept");
    QVERIFY(QFile::link(outside + QStringLiteral("/dir"), inside + QStringLiteral("/link")));
    QVERIFY(QFile::link(outside + QStringLiteral("/dir"), inside + QStringLiteral("/dirlink")));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim"), inside + QStringLiteral("/filelink")));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim"), inside + QStringLiteral("/appendlink")));
    const InstallRoot root(inside.toStdString(), resolution);

    // Looked at: a link is a link, and nothing lies beneath it.
    QCOMPARE(root.status("link").kind, InstallRoot::Kind::Symlink);
    QCOMPARE(root.status("link/kept").kind, InstallRoot::Kind::Missing);
    QVERIFY(throws([&] { root.list("link"); }));
    QVERIFY(throws([&] { root.readSmallFile("filelink", 100); }));
    QVERIFY(throws([&] { root.readSmallFile("link/kept", 100); }));

    // Written: not through a link to a directory nor to a file.
    QVERIFY(throws([&] { root.createPart("link/planted"); }));
    QVERIFY(throws([&] { root.openForAppend("appendlink", false); }));
    QVERIFY(throws([&] { root.setExecutable("filelink", true); }));
    std::unique_ptr<InstallRoot::PartFile> part = root.createPart("filelink");
    part->write(reinterpret_cast<const unsigned char*>("new"), 3);
    part->commit(false);
    QVERIFY(!QFileInfo(inside + QStringLiteral("/filelink")).isSymLink());
    QCOMPARE(readFile(inside + QStringLiteral("/filelink")), QByteArray("new"));

    // Removed: the link itself, never what it points at.
    root.removeFile("link/kept");
    root.removeDirectory("dirlink");
    QVERIFY(!QFileInfo::exists(inside + QStringLiteral("/dirlink"))
            && !QFileInfo(inside + QStringLiteral("/dirlink")).isSymLink());

    // A directory made where a link stands replaces the link.
    root.ensureDirectory("link/sub");
    QVERIFY(!QFileInfo(inside + QStringLiteral("/link")).isSymLink());
    QVERIFY(QFileInfo(inside + QStringLiteral("/link/sub")).isDir());

    QCOMPARE(readFile(outside + QStringLiteral("/victim")), QByteArray("precious"));
    QCOMPARE(readFile(outside + QStringLiteral("/dir/kept")), QByteArray("kept"));
    QCOMPARE(QDir(outside + QStringLiteral("/dir")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kept")});
    QVERIFY(!(QFileInfo(outside + QStringLiteral("/victim")).permissions() & QFileDevice::ExeOwner));
}

QTEST_GUILESS_MAIN(InstallationConfinementTest)
#include "InstallationConfinement_test.moc"
