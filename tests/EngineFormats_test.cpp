// SPDX-License-Identifier: GPL-2.0-only
// The patch engine's formats and checks, without a server: which entries of a
// server's list are refused, the summary and log format shared with the stock
// client, and the bounds of the bzip2 stream.

#include "launcher/engine/Bzip2Blocks.h"
#include "launcher/engine/Bzip2Decoder.h"
#include "launcher/engine/EntryCheck.h"
#include "launcher/engine/SummaryFile.h"

#include <bzlib.h>

#include <QTest>

#include <random>

using namespace Launcher;

// Checks list entries, whole lists, path escaping, the summary and log text and bzip2 decoding on
// data built in memory. Small helpers make entries, long paths and compressed streams; the cases
// hand these to the engine and compare the result, or the text of the exception it throws.
// Messages are matched word for word, by prefix or by a fragment, so rewording one in the engine
// means changing the rows here. Random data comes from generators with fixed seeds, which keeps
// failures repeatable. Declaring the metatype lets a FileList be a column of a test table.
Q_DECLARE_METATYPE(Launcher::FileList)

namespace {

// Size -1 makes a directory and 0 or more a file. Checksums are filler except for the first byte,
// so two entries of the same path and size differ as soon as `firstByte` does.
FileEntry entry(const std::string& path, Ice::Long size, char firstByte = 'a', bool executable = false,
                std::size_t checksumLength = checksumSize)
{
    FileEntry made;
    made.path = path;
    made.checksum.assign(checksumLength, 0x11);
    // A checksum of length 0 is a case of its own in the entry table, and has no first byte to
    // set.
    if (checksumLength > 0)
        made.checksum[0] = static_cast<Ice::Byte>(firstByte);
    made.size = size;
    made.executable = executable;
    return made;
}

std::string compress(const std::string& data, int level = 5)
{
    // One percent more than the input plus 600 bytes is the room bzip2 asks for to hold its output
    // in the worst case, so BZ_OUTBUFF_FULL cannot occur. `length` goes in as that room and comes
    // back as the bytes used, hence the resize below.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), level, 0, 0)
        != BZ_OK)
        qFatal("bzip2 compression failed");
    out.resize(length);
    return out;
}

// A path of components of 200 bytes.
QByteArray pathOfLength(int length)
{
    QByteArray path(length, 'a');
    // The first slash stands at index 200, the next at 401, so 200 bytes lie between them. For
    // 1025 the last slash is at 1004 and 20 bytes follow it. A multiple of 201 would end in a
    // slash and be refused for its empty last component instead of its length.
    for (int slash = 200; slash < length; slash += 201)
        path[slash] = '/';
    return path;
}

// Feeds `input` in pieces of `piece` bytes; the decompressed output, or the
// error's text.
QString decode(const std::string& input, std::size_t piece, std::uint64_t cap, std::string& output)
{
    // CorruptStream alone becomes a text; another exception ends the test. What was put out before
    // an error stays in `output`. `piece` must not be 0, or the loop would never advance.
    try {
        Bzip2Decoder decoder(cap, [&output](const unsigned char* data, std::size_t size) {
            output.append(reinterpret_cast<const char*>(data), size);
        });
        for (std::size_t at = 0; at < input.size(); at += piece)
            decoder.feed(reinterpret_cast<const unsigned char*>(input.data()) + at, std::min(piece, input.size() - at));
        // That a stream is incomplete can be told only once no more input is coming, so the
        // truncated rows depend on this call.
        decoder.finish();
    } catch (const CorruptStream& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

} // namespace

// Qt Test runs a slot named like another plus `_data` first, to fill the table, and then calls the
// other once for each row. The two names must therefore be changed together.
class EngineFormatsTest : public QObject {
    Q_OBJECT

private slots:
    void entryCheck_data();
    void entryCheck();
    void listCheck_data();
    void listCheck();
    void pathEscaping_data();
    void pathEscaping();
    void summaryRoundTripInSortOrder();
    void summaryRefusesBadLines_data();
    void summaryRefusesBadLines();
    void logReplay();
    void bzip2Bounds_data();
    void bzip2Bounds();
    void decodingGoesOnFromEveryBlock_data();
    void decodingGoesOnFromEveryBlock();
};

void EngineFormatsTest::entryCheck_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("checksumLength");
    QTest::addColumn<QString>("problem"); // a part of the refusal; empty: accepted

    QTest::newRow("root") << QByteArray(".") << 20 << QString();
    QTest::newRow("nested file") << QByteArray("Code/Gameclient/GameClient.exe") << 20 << QString();
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the `e` of `e.txt` would become part of `\x9f`.
    QTest::newRow("UTF-8 name") << QByteArray("q/Stra\xc3\x9f"
                                              "e.txt")
                                << 20 << QString();
    QTest::newRow("dot file") << QByteArray(".config") << 20 << QString();
    QTest::newRow("empty") << QByteArray("") << 20 << "empty";
    QTest::newRow("absolute") << QByteArray("/etc/passwd") << 20 << "absolute";
    QTest::newRow("parent component") << QByteArray("q/../../victim") << 20 << "`..' component";
    QTest::newRow("leading parent") << QByteArray("../victim") << 20 << "`..' component";
    QTest::newRow("dot component") << QByteArray("q/./x") << 20 << "`.' component";
    QTest::newRow("empty component") << QByteArray("q//x") << 20 << "empty component";
    QTest::newRow("trailing slash") << QByteArray("q/") << 20 << "empty component";
    QTest::newRow("backslash") << QByteArray("q\\..\\x") << 20 << "backslash";
    // The length is given because QByteArray would otherwise stop at the NUL and the row would
    // test the plain path `q`.
    QTest::newRow("NUL") << QByteArray("q\0x", 3) << 20 << "control character";
    QTest::newRow("newline") << QByteArray("q\nx") << 20 << "control character";
    QTest::newRow("DEL") << QByteArray("q\x7fx") << 20 << "control character";
    QTest::newRow("summary") << QByteArray("IcePatch2.sum") << 20 << "keeps for itself";
    QTest::newRow("log") << QByteArray("IcePatch2.log") << 20 << "keeps for itself";
    // The bookkeeping names are reserved at the root of the installation; the same name in a
    // folder is an ordinary entry.
    QTest::newRow("summary in a folder") << QByteArray("q/IcePatch2.sum") << 20 << QString();
    QTest::newRow("compressed copy") << QByteArray("q/assets.q.bz2") << 20 << "ignores";
    QTest::newRow("calc's temporary") << QByteArray("a.bz2temp") << 20 << "ignores";
    QTest::newRow("md5") << QByteArray("a.md5") << 20 << "ignores";
    // Here the ignored ending is on a directory and not on the last component, so the check has to
    // look at the components on the way too.
    QTest::newRow("tot") << QByteArray("dir.tot/a") << 20 << "ignores";
    QTest::newRow("launcher's temporary") << QByteArray("q/.assets.q.tavren-part") << 20 << "temporary file";
    // The limits are tested from both sides: 1024 bytes pass and 1025 do not. The components stay
    // at 200 bytes so that the limit of 255 for one component cannot be what refuses the path.
    QTest::newRow("longest path") << pathOfLength(1024) << 20 << QString();
    QTest::newRow("path too long") << pathOfLength(1025) << 20 << "longer than 1024";
    QTest::newRow("component too long") << QByteArray(256, 'a') << 20 << "longer than 255";
    QTest::newRow("short checksum") << QByteArray("a") << 0 << "20 bytes";
    QTest::newRow("long checksum") << QByteArray("a") << 21 << "20 bytes";
}

void EngineFormatsTest::entryCheck()
{
    QFETCH(QByteArray, path);
    QFETCH(int, checksumLength);
    QFETCH(QString, problem);
    const std::string found = entryProblem(entry(path.toStdString(), -1, 'a', false, std::size_t(checksumLength)));
    // An accepted entry needs its own comparison: every string contains the empty one, so the
    // `contains` below would pass whatever refusal came back.
    if (problem.isEmpty())
        QCOMPARE(QString::fromStdString(found), QString());
    else
        QVERIFY2(QString::fromStdString(found).contains(problem), found.c_str());
}

void EngineFormatsTest::listCheck_data()
{
    QTest::addColumn<FileList>("list");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    const FileList good{entry(".", -1), entry("q", -1), entry("q/a", 10), entry("q/b", 0)};
    QTest::newRow("whole tree") << good << QString();
    FileList twice = good;
    // Size and checksum differ from the first `q/a`, so this is no exact duplicate: the path alone
    // makes the list refused.
    twice.push_back(entry("q/a", 12, 'b'));
    QTest::newRow("path listed twice") << twice << "`q/a': the path is listed twice.";
    QTest::newRow("parent missing") << FileList{entry(".", -1), entry("q/a", 10)}
                                    << "`q/a': its parent is not a directory of the list.";
    QTest::newRow("parent is a file") << FileList{entry(".", -1), entry("q", 5), entry("q/a", 10)}
                                      << "`q/a': its parent is not a directory of the list.";
    // The parent of a path without a slash is the root entry `.`, which a list must therefore
    // contain.
    QTest::newRow("no root") << FileList{entry("a", 10)} << "`a': its parent is not a directory of the list.";
    // The path breaks two rules, and the control character is the one reported. The message shows
    // that byte in hex as `\x01`, unlike the octal `\001` that escapePath writes.
    QTest::newRow("bad entry named printably")
        << FileList{entry(".", -1), entry("a\x01/../b", 10)} << "`a\\x01/../b': the path holds a control character.";
}

void EngineFormatsTest::listCheck()
{
    QFETCH(FileList, list);
    QFETCH(QString, refusal);
    try {
        checkFileList(list, "patch server");
        // Reached when the list was accepted; a row that expected a refusal fails here and shows
        // the message that did not come.
        QCOMPARE(QString(), refusal);
    } catch (const std::runtime_error& error) {
        QVERIFY(!refusal.isEmpty());
        QCOMPARE(QString::fromStdString(error.what()),
                 QStringLiteral("The patch server lists an unsafe entry ") + refusal);
    }
}

void EngineFormatsTest::pathEscaping_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("plain") << QByteArray("Code/a b.txt") << QByteArray("Code/a b.txt");
    QTest::newRow("quotes and backslash") << QByteArray("a'b\"c\\d") << QByteArray("a\\'b\\\"c\\\\d");
    QTest::newRow("named controls") << QByteArray("\b\f\n\r\t") << QByteArray("\\b\\f\\n\\r\\t");
    // These two have letters in C++ but are written in octal like the other controls; the row
    // above holds the five that keep their letter.
    QTest::newRow("bell and vertical tab") << QByteArray("\a\v") << QByteArray("\\007\\013");
    QTest::newRow("other control, DEL") << QByteArray("\x01\x7f") << QByteArray("\\001\\177");
    // Bytes outside ASCII are written as three octal digits: 0xc3 is 3*64 + 0*8 + 3, so `\303`,
    // and 0xbc is 2*64 + 7*8 + 4, so `\274`.
    QTest::newRow("UTF-8 byte by byte") << QByteArray("\xc3\xbc.txt") << QByteArray("\\303\\274.txt");
}

void EngineFormatsTest::pathEscaping()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, escaped);
    QCOMPARE(QByteArray::fromStdString(escapePath(path.toStdString())), escaped);
    QCOMPARE(QByteArray::fromStdString(unescapePath(escaped.toStdString())), path);
}

// The summary as icepatch2calc and the stock client write it: sorted by raw
// path bytes, a directory before a file of the same path, the executable
// flag last, with the root entry.
void EngineFormatsTest::summaryRoundTripInSortOrder()
{
    const std::string text = ".\t3a52ce780950d4d969792a2559cd519d7ee8c727\t-1\t0\n"
                             "a\t6161616161616161616161616161616161616161\t-1\t0\n"
                             "a\t6262626262626262626262626262626262626262\t12\t0\n"
                             "a\t6262626262626262626262626262626262626262\t12\t1\n"
                             "a/b\t6363636363636363636363636363636363636363\t0\t0\n"
                             "a\\303\\274\t6464646464646464646464646464646464646464\t40\t1\n"
                             "b\t6565656565656565656565656565656565656565\t7\t0\n";
    // Parsing keeps the three entries named `a`, although checkFileList would refuse a list with a
    // repeated path. Two of them differ in nothing but the executable flag, so sorting and
    // removing duplicates must take the flag into account. The name with 0xc3 comes after `a/b`
    // only if bytes compare as unsigned.
    const FileList parsed = parseSummary(text, "IcePatch2.sum");
    QCOMPARE(parsed.size(), std::size_t(7));
    QCOMPARE(parsed[5].path, std::string("a\xc3\xbc"));
    QVERIFY(isDirectory(parsed[1]) && !isDirectory(parsed[2]));
    QCOMPARE(formatSummary(parsed), text);

    // Any order in, the one order out, exact duplicates dropped.
    FileList shuffled = parsed;
    // Makes eight entries, of which sortUnique must drop one to get back to the seven lines of
    // `text`.
    shuffled.push_back(parsed[3]);
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    sortUnique(shuffled);
    QCOMPARE(formatSummary(shuffled), text);
}

void EngineFormatsTest::summaryRefusesBadLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("three fields") << QByteArray("a\t6161616161616161616161616161616161616161\t0\n");
    QTest::newRow("short checksum") << QByteArray("a\t61616161\t0\t0\n");
    QTest::newRow("checksum not hex") << QByteArray("a\tzz61616161616161616161616161616161616161\t0\t0\n");
    QTest::newRow("size not a number") << QByteArray("a\t6161616161616161616161616161616161616161\tx\t0\n");
    QTest::newRow("flag not 0 or 1") << QByteArray("a\t6161616161616161616161616161616161616161\t0\t2\n");
    QTest::newRow("raw control byte") << QByteArray("a\rb\t6161616161616161616161616161616161616161\t0\t0\n");
    // 9 is no octal digit, and `\9` is no named escape either.
    QTest::newRow("bad escape") << QByteArray("a\\9\t6161616161616161616161616161616161616161\t0\t0\n");
    // `\057` is a slash (5*8 + 7 = 47), so the path is `../x` once unescaped. The check has to see
    // the unescaped path; in the escaped text there is no `..` component.
    QTest::newRow("escaped way out") << QByteArray("..\\057x\t6161616161616161616161616161616161616161\t0\t0\n");
}

void EngineFormatsTest::summaryRefusesBadLines()
{
    QFETCH(QByteArray, line);
    const std::string text = ".\t3a52ce780950d4d969792a2559cd519d7ee8c727\t-1\t0\n" + line.toStdString();
    try {
        parseSummary(text, "/x/IcePatch2.sum");
        QFAIL("accepted");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QByteArray(error.what()).startsWith("error in `/x/IcePatch2.sum', line 2: "), error.what());
    }
}

// The next run's view of an interrupted one: the summary less what the log
// says was removed, plus what it says was added; a line cut off in the middle
// of being written counts for nothing.
void EngineFormatsTest::logReplay()
{
    const FileList summary{entry(".", -1, ':'), entry("a", 5, 'a'), entry("b", 5, 'b'), entry("c", 5, 'c')};
    // Replayed in order, `a` of size 5 goes and `a` of size 9 comes; `b` stays since the removal
    // names another checksum; `d` is added. The last line is cut after 30 characters, `e`, a tab
    // and 28 of the 40 checksum digits, and is dropped.
    const std::string log = '-' + summaryLine(entry("a", 5, 'a')) + '+' + summaryLine(entry("a", 9, 'x')) + '-'
        + summaryLine(entry("b", 5, 'z')) // not what the summary has: nothing removed
        + '+' + summaryLine(entry("d", -1, 'd')) + '+' + summaryLine(entry("e", 3, 'e')).substr(0, 30);
    const FileList replayed = replayLog(summary, log, "IcePatch2.log");
    const FileList expected{entry(".", -1, ':'), entry("a", 9, 'x'), entry("b", 5, 'b'), entry("c", 5, 'c'),
                            entry("d", -1, 'd')};
    QCOMPARE(formatSummary(replayed), formatSummary(expected));

    // A complete line with an unknown mark is an error, unlike the cut-off line above, which is
    // passed over.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, replayLog(summary, "*" + summaryLine(entry("a", 5)), "log"));
}

void EngineFormatsTest::bzip2Bounds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("piece");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QString>("error"); // empty: the content comes out whole

    const qint64 noCap = qint64(1) << 40;
    std::mt19937 random(3);
    std::string content(300000, '\0');
    for (char& c : content)
        c = static_cast<char>(random() % 7 + 'a');
    // At level 5 a block holds up to 500000 bytes, so the 300000 bytes of content fit in a single
    // block.
    const QByteArray whole = QByteArray::fromStdString(compress(content));
    QTest::newRow("whole stream at once") << whole << int(whole.size()) << noCap << QString();
    QTest::newRow("byte by byte") << whole << 1 << noCap << QString();
    QTest::newRow("output exactly at the cap") << whole << 4096 << qint64(content.size()) << QString();
    // One byte below the content's size, so that together with the row above it fixes the cap as
    // inclusive: 300000 passes at 300000 and fails at 299999.
    QTest::newRow("output over the cap") << whole << 4096 << qint64(content.size() - 1)
                                         << "decompresses to more than 299999 bytes";
    QTest::newRow("trailing zeros (a padded reply)")
        << whole + QByteArray(100, '\0') << 4096 << noCap << "bytes follow the end";
    QTest::newRow("a second stream") << whole + whole << 4096 << noCap << "bytes follow the end";
    QTest::newRow("truncated") << whole.left(whole.size() - 1) << 4096 << noCap << "ends early";
    // Four bytes are the whole stream header, `BZh` and the level digit, so the input is valid
    // bzip2 as far as it goes.
    QTest::newRow("only the header") << whole.left(4) << 4096 << noCap << "ends early";
    QTest::newRow("not bzip2") << QByteArray("plain text, not compressed") << 4096 << noCap << "not bzip2";
    QByteArray damaged = whole;
    // XOR with a value other than zero is sure to change the byte.
    damaged[whole.size() / 2] = char(damaged[whole.size() / 2] ^ 0x55);
    QTest::newRow("damaged in the middle") << damaged << 4096 << noCap << "damaged";
}

void EngineFormatsTest::bzip2Bounds()
{
    QFETCH(QByteArray, input);
    QFETCH(int, piece);
    QFETCH(qint64, cap);
    QFETCH(QString, error);
    std::string output;
    const QString found = decode(input.toStdString(), std::size_t(piece), std::uint64_t(cap), output);
    if (error.isEmpty()) {
        QCOMPARE(found, QString());
        QCOMPARE(output.size(), std::size_t(300000));
    } else {
        QVERIFY2(found.contains(error), qPrintable(found));
    }
}

void EngineFormatsTest::decodingGoesOnFromEveryBlock_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("odd pieces") << 777;
    QTest::newRow("one byte at a time") << 1;
    QTest::newRow("large pieces") << 65536;
}

// Cut at the start of any block, a stream goes on from there: the bytes put
// out before the cut and the continuation's together are the whole file.
void EngineFormatsTest::decodingGoesOnFromEveryBlock()
{
    QFETCH(int, piece);
    std::mt19937 random(11);
    std::string original(1000000, '\0');
    // Mostly random bytes barely compress, so the stream stays long and its blocks start at varied
    // bit positions.
    for (char& at : original)
        at = static_cast<char>(random() % 7 == 0 ? 'a' : random());
    // Block size 1: about ten blocks.
    const std::string stream = compress(original, 1);
    const auto size = static_cast<std::size_t>(piece);

    std::vector<std::uint64_t> starts;
    BlockStartFinder finder;
    finder.lookFrom(0);
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t length = std::min(size, stream.size() - at);
        const auto* data = reinterpret_cast<const unsigned char*>(stream.data()) + at;
        const BlockStartFinder::Found found = finder.scan(data, length);
        // A scan may stop before the end of the piece when it finds a start, so the next one goes
        // on after the bytes it consumed. A start is 48 bits long and need not begin on a byte, so
        // with pieces of one byte the finder has to carry bits over between calls.
        at += found.consumed;
        if (found.startBit) {
            starts.push_back(*found.startBit);
            // One bit further, so that the same start is not reported again.
            finder.lookFrom(*found.startBit + 1);
        }
    }
    // Without enough starts the loop below would prove little, or with none, nothing.
    QVERIFY2(starts.size() >= 9, qPrintable(QString::number(starts.size())));
    // The first block follows the four header bytes directly, 4 * 8 = 32 bits in.
    QCOMPARE(starts.front(), std::uint64_t(32));

    for (const std::uint64_t start : starts) {
        // What the whole stream has put out once given every bit before the block.
        std::string before;
        Bzip2Decoder head(~std::uint64_t{0}, [&](const unsigned char* data, std::size_t length) {
            before.append(reinterpret_cast<const char*>(data), length);
        });
        // Rounds up to whole bytes: a block at bit 100 needs (100 + 7) / 8 = 13 bytes, which
        // brings along 4 bits of that block. At most 7 such bits are too few to decode anything
        // from it. For the first block just the header is fed and `before` stays empty.
        head.feed(reinterpret_cast<const unsigned char*>(stream.data()), static_cast<std::size_t>((start + 7) / 8));
        // The input stops in the middle of the stream on purpose, which finish() would report as
        // an error.
        head.drain();

        std::string after;
        Bzip2Decoder tail(~std::uint64_t{0}, [&](const unsigned char* data, std::size_t length) {
            after.append(reinterpret_cast<const char*>(data), length);
        });
        // `stream[3]` is the level digit of the header. The tail's decoder starts fresh and has
        // seen neither the header nor the earlier blocks, so the continuation must give it a
        // stream it can read from the beginning, with the bits moved to byte boundaries.
        ContinuationStream continuation(stream[3], start, stream.size());
        std::vector<unsigned char> realigned;
        for (std::size_t at = static_cast<std::size_t>(continuation.firstByte()); at < stream.size(); at += size) {
            // Emptied before each piece, so that the tail is not fed the same bytes twice.
            realigned.clear();
            continuation.feed(reinterpret_cast<const unsigned char*>(stream.data()) + at,
                              std::min(size, stream.size() - at), realigned);
            tail.feed(realigned.data(), realigned.size());
        }
        realigned.clear();
        // Moving bits across byte boundaries can leave some held back after the last piece; they
        // have to reach the tail before it is drained.
        continuation.finish(realigned);
        tail.feed(realigned.data(), realigned.size());
        tail.drain();
        // The message gives sizes, as a megabyte of binary data would be unreadable. A sum other
        // than 1000000 points to lost or repeated output at the cut.
        QVERIFY2(before + after == original,
                 qPrintable(
                     QStringLiteral("block at bit %1: %2 + %3 bytes").arg(start).arg(before.size()).arg(after.size())));
    }
}

QTEST_GUILESS_MAIN(EngineFormatsTest)
#include "EngineFormats_test.moc"
