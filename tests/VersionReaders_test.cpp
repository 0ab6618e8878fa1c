// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/settings/VersionReaders.h"

#include "support/CallList.h"
#include "support/FileEntries.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Both paths are relative and so resolve against the current directory;
// readsOnlyTheEndOfABigClient opens one of them directly through QFile.
const QString assetsVersionFile = QStringLiteral("q/PublicRelease/assets.ver");
const QString gameclientFile = QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe");

// What stands before the trailer in a client executable, zero bytes included.
const QByteArray programBytes = QByteArray("MZ\x90\0\x03\0\0\0VERSION=0.1\0 code", 24).repeated(20);

using Reader = std::optional<QString> (*)(WindowBridge&);

QString shown(const std::optional<QString>& version)
{
    return version.value_or(QStringLiteral("<none>"));
}

} // namespace

// Qt Test runs a _data slot first and then its partner once per row; both table-driven slots pass
// their reader and file to readVersion. The other two tests need a setup that a table row cannot
// give: a huge file, and a window that throws.
class VersionReadersTest : public QObject {
    Q_OBJECT

private slots:
    void readsAssetsVersion_data();
    void readsAssetsVersion();
    void readsGameclientVersion_data();
    void readsGameclientVersion();
    void readsOnlyTheEndOfABigClient();
    void letsAClosedWindowEndTheRun();

private:
    void readVersion(Reader reader, const QString& file);
};

// Both readers' tables give the file's content (or a special entry, or a null
// array for no file), the returned version ("<none>" for none) and the calls.
void VersionReadersTest::readVersion(Reader reader, const QString& file)
{
    QFETCH(QByteArray, content);
    QFETCH(QString, version);
    QFETCH(QStringList, calls);

    Sandbox sandbox;
    // The test is for null, not for empty: QByteArray() leaves the file out, while QByteArray("")
    // is empty but not null and places a file of zero bytes. The "empty file" rows depend on that
    // difference.
    if (!content.isNull())
        placeEntries(sandbox, FileEntries{{file, content}});
    RecordingWindow window;

    // The reader runs here, before callList looks at what the window recorded. A failed comparison
    // returns from this helper, so that row's calls are then not compared.
    QCOMPARE(shown(reader(window)), version);
    QCOMPARE(callList(window), calls);
}

void VersionReadersTest::readsAssetsVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("calls");

    const auto showing = [](const QString& text) { return QStringList{"SetAssetsVersionText: " + text}; };
    QTest::newRow("no version file") << QByteArray() << "<none>" << QStringList{};
    QTest::newRow("a directory in its place") << directoryEntry << "<none>" << QStringList{};
    QTest::newRow("one word") << QByteArray("10433") << "10433" << showing("10433");
    QTest::newRow("leading blanks and line breaks")
        << QByteArray(" \t\r\n\v\f 10433\r\n") << "10433" << showing("10433");
    QTest::newRow("two words") << QByteArray("10433 beta") << "10433" << showing("10433");
    // T is the 20th letter, so the cut must show both in the returned version and in the text
    // given to the window.
    QTest::newRow("25 characters give their first 20")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXY") << "ABCDEFGHIJKLMNOPQRST" << showing("ABCDEFGHIJKLMNOPQRST");
    // Result and display differ here: the caller gets no version, although the window is given a
    // placeholder to show.
    QTest::newRow("empty file") << QByteArray("") << "<none>" << showing("?????");
    QTest::newRow("only whitespace") << QByteArray(" \r\n\t") << "<none>" << showing("?????");
    // The literal is split because "\033" would be read as one octal escape. The explicit length 6
    // keeps the zero byte, at which the constructor would otherwise stop.
    QTest::newRow("a zero byte ends the version") << QByteArray("104\0"
                                                                "33",
                                                                6)
                                                  << "104" << showing("104");
    QTest::newRow("a zero byte first") << QByteArray("\0"
                                                     "10433",
                                                     6)
                                       << "<none>" << showing("?????");
    QTest::newRow("UTF-8") << QByteArray("v\xc3\xa9rsion") << QString::fromUtf8("v\xc3\xa9rsion")
                           << showing(QString::fromUtf8("v\xc3\xa9rsion"));
    // The byte e9 followed by "r" is not valid UTF-8, so this row expects it to be taken as
    // Latin-1 and to give the same text as the row above.
    QTest::newRow("Latin-1") << QByteArray("v\xe9rsion") << QString::fromUtf8("v\xc3\xa9rsion")
                             << showing(QString::fromUtf8("v\xc3\xa9rsion"));
    QTest::newRow("read error") << unreadableEntry << "<none>"
                                << QStringList{"AddStatusText: How did this happen?!? - getAssetsVersion() failed"};
}

void VersionReadersTest::readsAssetsVersion()
{
    readVersion(&getAssetsVersion, assetsVersionFile);
}

void VersionReadersTest::readsGameclientVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("calls");

    const auto showing = [](const QString& text) { return QStringList{"SetGameclientVersionText: " + text}; };
    const auto program = [](const QByteArray& trailer) { return programBytes + trailer; };
    QTest::newRow("no client") << QByteArray() << "<none>" << QStringList{};
    QTest::newRow("a directory in its place") << directoryEntry << "<none>" << QStringList{};
    QTest::newRow("marker and five characters") << program("VERSION=10433") << "10433" << showing("10433");
    // The marker takes 8 bytes and the version 7, which makes 15: the marker's V is the first byte
    // of the window.
    QTest::newRow("marker and seven characters fill the window")
        << program("VERSION=1043301") << "1043301" << showing("1043301");
    // These 16 bytes leave "ERSION=10433012" as the last 15, with no complete marker. The
    // "VERSION=0.1" inside programBytes must not be found in its place.
    QTest::newRow("marker and eight characters start outside the window")
        << program("VERSION=10433012") << "<none>" << QStringList{};
    QTest::newRow("marker, seven characters and a line break")
        << program("VERSION=1043301\n") << "<none>" << QStringList{};
    // The last 15 bytes are a "d", the zero byte and the marker with its version. The text ends at
    // the zero byte, so the marker behind it does not count.
    QTest::newRow("zero byte before the marker")
        << program(QByteArray("\0VERSION=10433", 14)) << "<none>" << QStringList{};
    QTest::newRow("zero byte after the version")
        << program(QByteArray("VERSION=104\0\0", 13)) << "104" << showing("104");
    QTest::newRow("blanks after the marker are skipped") << program("VERSION= 10433") << "10433" << showing("10433");
    // Seven fillers and the marker make exactly 15 bytes. A marker without a version shows the
    // placeholder, whereas a missing marker makes no call at all.
    QTest::newRow("nothing after the marker") << program("xxxxxxxVERSION=") << "<none>" << showing("?????");
    QTest::newRow("only whitespace after the marker") << program("VERSION=  \r\n") << "<none>" << showing("?????");
    QTest::newRow("no trailer") << program("no trailer here") << "<none>" << QStringList{};
    QTest::newRow("short file is read whole") << QByteArray("VERSION=1.0") << "1.0" << showing("1.0");
    // Split because the E after "\x7f" would be read as another hex digit of the escape.
    QTest::newRow("short file with bytes before the marker") << QByteArray("\x7f"
                                                                           "ELFVERSION=42")
                                                             << "42" << showing("42");
    QTest::newRow("empty file") << QByteArray("") << "<none>" << QStringList{};
    QTest::newRow("read error") << unreadableEntry << "<none>"
                                << QStringList{"AddStatusText: How did this happen?!? - getGameclientVersion() failed"};
}

void VersionReadersTest::readsGameclientVersion()
{
    readVersion(&getGameclientVersion, gameclientFile);
}

void VersionReadersTest::readsOnlyTheEndOfABigClient()
{
    Sandbox sandbox;
    // QFile::open creates no missing directories, so the file is put in place through the sandbox
    // first.
    sandbox.write(gameclientFile, QByteArray());
    // Sparse: it takes no disk space, but reading it through would take long.
    QFile file(gameclientFile);
    // The whole final 15 bytes, so that no zero byte of the hole comes before the marker.
    const QByteArray trailer("\n\nVERSION=10433");
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The hole ends 15 bytes short of 768 MiB, so that the trailer brings the file to exactly that
    // size.
    QVERIFY(file.resize(qint64(768) * 1024 * 1024 - trailer.size()));
    // Resizing does not move the file position, which is still 0 after opening; without the seek
    // the trailer would land at the start.
    QVERIFY(file.seek(file.size()));
    QCOMPARE(file.write(trailer), trailer.size());
    // Closing flushes QFile's buffer; until then the reader might not find the trailer on disk.
    file.close();
    RecordingWindow window;

    QCOMPARE(shown(getGameclientVersion(window)), QStringLiteral("10433"));
    QCOMPARE(callList(window), QStringList{"SetGameclientVersionText: 10433"});
}

void VersionReadersTest::letsAClosedWindowEndTheRun()
{
    // Both files hold a valid version, so each reader gets as far as a window call. With a file
    // missing there would be no call and nothing to throw.
    Sandbox sandbox;
    sandbox.write(assetsVersionFile, "10433");
    sandbox.write(gameclientFile, "VERSION=10433");
    RecordingWindow window;
    // The exception comes out of the bridge call itself and must pass through the reader to its
    // caller; a reader that swallowed it would fail this test.
    window.onCall = [](const RecordingWindow::Call&) { throw WindowClosed(); };

    QVERIFY_THROWS_EXCEPTION(WindowClosed, getAssetsVersion(window));
    QVERIFY_THROWS_EXCEPTION(WindowClosed, getGameclientVersion(window));
}

QTEST_GUILESS_MAIN(VersionReadersTest)
#include "VersionReaders_test.moc"
