// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/FileCompare.h"

#include "support/FileEntries.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Open descriptors of this process: what FileCompare leaves open shows here.
int openDescriptors()
{
    // The listing opens a descriptor of its own on the directory and counts it. That does not
    // matter as long as the result is used only as a difference between two calls. QDir::System is
    // needed because entries here are links, and those to pipes or sockets lead to no real path,
    // so a plain listing would leave them out.
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Larger than several read blocks and not a multiple of any of them.
QByteArray manyBlocks()
{
    // 3 * 1048576 + 4321 gives 3150049 bytes, so a reader working in power-of-two blocks ends with
    // a partly filled one.
    QByteArray content(3 * 1024 * 1024 + 4321, '\0');
    // The pattern repeats every 251 bytes. As 251 is an odd prime, it does not line up with
    // power-of-two blocks: offset 0 holds 0, while offset 2 MiB holds 78. Comparing against a
    // stale or wrong block therefore shows as a difference.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    return content;
}

// The array is taken by value, so the caller's copy stays as it was and can serve as the other
// file.
QByteArray withByteChanged(QByteArray content, qsizetype index)
{
    // Flipping one bit guarantees a different byte whatever was there: the 78 at offset 2 MiB
    // becomes 14. The length does not change, so only a comparison of contents can find the
    // difference.
    content[index] = char(content.at(index) ^ 0x40);
    return content;
}

} // namespace

class FileCompareTest : public QObject {
    Q_OBJECT

private slots:
    void comparesContents_data();
    void comparesContents();
    void reportsFilesThatCannotBeRead_data();
    void reportsFilesThatCannotBeRead();
};

void FileCompareTest::comparesContents_data()
{
    QTest::addColumn<FileEntries>("files");
    QTest::addColumn<QString>("file1");
    QTest::addColumn<QString>("file2");
    QTest::addColumn<bool>("equal");

    const QByteArray big = manyBlocks();
    QTest::newRow("same bytes") << FileEntries{{"a.dll", "library v2"}, {"b.dll", "library v2"}} << "a.dll"
                                << "b.dll" << true;
    QTest::newRow("last byte differs") << FileEntries{{"a.dll", "library v2"}, {"b.dll", "library v3"}} << "a.dll"
                                       << "b.dll" << false;
    QTest::newRow("first byte differs") << FileEntries{{"a.dll", "Library"}, {"b.dll", "library"}} << "a.dll"
                                        << "b.dll" << false;
    // No byte is ever compared here; the result has to come from both files ending at once.
    QTest::newRow("two empty files") << FileEntries{{"a.dll", ""}, {"b.dll", ""}} << "a.dll"
                                     << "b.dll" << true;
    // The longer file begins with the whole of the shorter one, so stopping at the end of the
    // shorter would wrongly give true. Unequal lengths are an ordinary answer and write no status
    // line.
    QTest::newRow("different lengths, no report")
        << FileEntries{{"a.dll", "library"}, {"b.dll", "library v2"}} << "a.dll"
        << "b.dll" << false;
    // The file list is empty, so the name leads nowhere. True without a report means that equal
    // names settle the answer before a missing file can count as an error.
    QTest::newRow("same name of a missing file") << FileEntries{} << "ice30.dll"
                                                 << "ice30.dll" << true;
    // The contents differ on purpose: if names were matched without regard to case, the rule for
    // equal names would answer true.
    QTest::newRow("names differing in case") << FileEntries{{"a.dll", "x"}, {"A.dll", "y"}} << "a.dll"
                                             << "A.dll" << false;
    QTest::newRow("files in subdirectories") << FileEntries{{"sub/a.dll", "z"}, {"b.dll", "z"}} << "sub/a.dll"
                                             << "b.dll" << true;
    QTest::newRow("several blocks, same bytes") << FileEntries{{"a.dll", big}, {"b.dll", big}} << "a.dll"
                                                << "b.dll" << true;
    // The changed byte, at index 3150048, lies in the short final block, which a loop over full
    // blocks alone would miss.
    QTest::newRow("several blocks, last byte differs")
        << FileEntries{{"a.dll", big}, {"b.dll", withByteChanged(big, big.size() - 1)}} << "a.dll"
        << "b.dll" << false;
    // Offset 2097152 is a multiple of every power-of-two block size up to 2 MiB, so the change
    // falls on the first byte of such a block and not in the first one read.
    QTest::newRow("several blocks, first byte of a later block differs")
        << FileEntries{{"a.dll", big}, {"b.dll", withByteChanged(big, 2 * 1024 * 1024)}} << "a.dll"
        << "b.dll" << false;
}

void FileCompareTest::comparesContents()
{
    QFETCH(FileEntries, files);
    QFETCH(QString, file1);
    QFETCH(QString, file2);
    QFETCH(bool, equal);

    Sandbox sandbox;
    placeEntries(sandbox, files);
    RecordingWindow window;
    // Counted after the sandbox and the window exist, so that descriptors they hold are in both
    // counts.
    const int descriptorsBefore = openDescriptors();

    QCOMPARE(FileCompare(window, file1, file2), equal);
    QCOMPARE(window.statusLines(), QStringList());
    QCOMPARE(openDescriptors(), descriptorsBefore);
}

void FileCompareTest::reportsFilesThatCannotBeRead_data()
{
    QTest::addColumn<FileEntries>("files");
    QTest::addColumn<QStringList>("lines");

    // The error line names the file that failed, while the warning names both in argument order.
    // Comparing whole texts thus shows which of the two was blamed.
    QTest::newRow("file2 missing")
        << FileEntries{{"Launcher_new.exe", "v2"}}
        << QStringList{"FileError: Could not open file 'Launcher.exe': No such file or directory\n   at FileCompare",
                       "Warning: fileCompare(Launcher_new.exe, Launcher.exe) failed"};
    QTest::newRow("file1 missing")
        << FileEntries{{"Launcher.exe", "v1"}}
        << QStringList{
               "FileError: Could not open file 'Launcher_new.exe': No such file or directory\n   at FileCompare",
               "Warning: fileCompare(Launcher_new.exe, Launcher.exe) failed"};
    // Linux lets a directory be opened for reading, so a successful open is not enough to accept
    // the file. The descriptor count in the test shows whether such a descriptor is closed again.
    QTest::newRow("a directory in place of file2")
        << FileEntries{{"Launcher_new.exe", "v2"}, {"Launcher.exe", directoryEntry}}
        << QStringList{"FileError: Could not open file 'Launcher.exe': Is a directory\n   at FileCompare",
                       "Warning: fileCompare(Launcher_new.exe, Launcher.exe) failed"};
    // A link is never followed, wherever it leads (here a file that claims to
    // be empty and fails every read).
    QTest::newRow("a symbolic link in place of file1")
        << FileEntries{{"Launcher_new.exe", unreadableEntry}, {"Launcher.exe", ""}}
        << QStringList{"FileError: Could not open file 'Launcher_new.exe': Too many levels of symbolic links\n"
                       "   at FileCompare",
                       "Warning: fileCompare(Launcher_new.exe, Launcher.exe) failed"};
}

void FileCompareTest::reportsFilesThatCannotBeRead()
{
    QFETCH(FileEntries, files);
    QFETCH(QStringList, lines);

    Sandbox sandbox;
    placeEntries(sandbox, files);
    RecordingWindow window;
    const int descriptorsBefore = openDescriptors();

    QCOMPARE(FileCompare(window, QStringLiteral("Launcher_new.exe"), QStringLiteral("Launcher.exe")), false);
    // The whole list is compared, so an extra line, a missing one or a changed order fails as
    // well.
    QCOMPARE(window.statusLines(), lines);
    QCOMPARE(openDescriptors(), descriptorsBefore);
}

QTEST_GUILESS_MAIN(FileCompareTest)
#include "FileCompare_test.moc"
