// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfReader.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include <memory>
#include <random>

using Launcher::readRtf;

namespace {

// Resolves a name against the directory in TAVREN_TEST_DATA. Nothing here checks that the file
// exists; an unset variable leaves the path relative to the working directory. Names may climb out
// with "..", as demoFiles() does.
QString fixturePath(const QString& name)
{
    return QDir(qEnvironmentVariable("TAVREN_TEST_DATA")).filePath(name);
}

// Aborts the whole program when the file cannot be opened, rather than handing back empty data.
// The _data functions call it while they build their rows, before a row exists that could fail.
QByteArray fixture(const QString& name)
{
    QFile file(fixturePath(QStringLiteral("fixtures/rtf/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

// Parses into a fresh document, so no row sees what an earlier one left behind. The caller owns
// the result; `*read(data)` inside one expression is fine, because the temporary lives until that
// expression ends and blocksText() returns its own copy.
std::unique_ptr<QTextDocument> read(const QByteArray& data)
{
    auto document = std::make_unique<QTextDocument>();
    readRtf(data, *document);
    return document;
}

// The blocks' raw text joined by "\n": no-break spaces and line separators stay
// as they are, unlike in toPlainText().
QString blocksText(const QTextDocument& document)
{
    // A document has at least one block, so an empty one gives an empty string. A final \par opens
    // one more, empty block and shows up as a trailing "\n". A picture appears as the object
    // replacement character.
    QStringList blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        blocks << block.text();
    return blocks.join(u'\n');
}

// The format of the text fragment that holds `needle`: one run of one format.
QTextCharFormat formatOf(const QTextDocument& document, const QString& needle)
{
    // The first match in document order wins. A needle that crosses a change of format is not
    // found, because each fragment is searched by itself, so pick words that lie within one run.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(needle))
                return it.fragment().charFormat();
        }
    }
    // The warning prints the whole text, so that the comparisons that fail after it can be
    // understood. The format returned has no property set.
    qWarning("no single fragment holds \"%s\" in \"%s\"", qPrintable(needle), qPrintable(blocksText(document)));
    return QTextCharFormat();
}

// Collects the picture formats in document order. It counts fragments, not characters: two
// neighbouring pictures with the very same format would share a fragment and be found once.
std::vector<QTextImageFormat> images(const QTextDocument& document)
{
    std::vector<QTextImageFormat> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                found.push_back(it.fragment().charFormat().toImageFormat());
        }
    }
    return found;
}

// Writes the image through a buffer into memory, so the picture rows need no files. The buffer has
// to be open for writing before save() is called.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The fill is needed because a new QImage of a given size has uninitialised pixels. The tests
// compare sizes and not pixels, so the colour itself does not matter.
QImage testImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return image;
}

// The space after \ansi ends that control word and is not text, so a body may start with a letter:
// "x" gives "\ansi x" and not the unknown word "\ansix". Rows that need other header words, such
// as \ansicpg or \mac, write the outer group themselves.
QByteArray rtf(const QByteArray& body)
{
    return "{\\rtf1\\ansi " + body + "}";
}

// The lone semicolon at the start makes entry 0, which has no colour of its own. Red is therefore
// \cf1 and blue \cf2.
const QByteArray colorTable = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
// The first font states a charset and the second does not, so both forms of entry are read
// wherever this table is used.
const QByteArray fontTable = "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss Arial;}}";

} // namespace

// Tests readRtf() through the document it fills. Qt Test runs the function ending in _data first
// and then calls its partner once for each row, with QFETCH picking up the columns by name and
// type. A new case is therefore mostly a new row; the column order in the _data function has to
// match the order of the values streamed into it.
class RtfReaderTest : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void codePages_data();
    void codePages();
    void charFormats_data();
    void charFormats();
    void paragraphs_data();
    void paragraphs();
    void links_data();
    void links();
    void pictures_data();
    void pictures();
    void plainText_data();
    void plainText();
    void replacesEarlierDocument();
    void malformed_data();
    void malformed();
    void newsPage();
    void demoFiles_data();
    void demoFiles();
    void mutatedFixtures();
};

// The expected text has one line per block, as blocksText() joins them. The doubled backslashes
// are C++ escapes: "\\par" is \par in the data.
void RtfReaderTest::text_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("paragraphs") << rtf("one\\par two\\par three") << "one\ntwo\nthree";
    // \line stays inside its paragraph: the result is one block that holds U+2028, not two blocks.
    QTest::newRow("line break") << rtf("one\\line two") << u"one\u2028two"_qs;
    QTest::newRow("tab") << rtf("a\\tab b") << "a\tb";
    QTest::newRow("line ends in the file are no text") << rtf("ab\r\ncd\ne\rf") << "abcdef";
    QTest::newRow("backslash line end is a paragraph") << rtf("ab\\\ncd") << "ab\ncd";
    // Two spaces follow \b0. The first ends the control word and vanishes, the second is text,
    // which leaves "bold plain" with one space.
    QTest::newRow("delimiting space belongs to the word") << rtf("\\b bold\\b0  plain") << "bold plain";
    QTest::newRow("escaped braces and backslash") << rtf("\\{x\\} \\\\ y") << "{x} \\ y";
    QTest::newRow("no-break space, optional and no-break hyphen")
        << rtf("a\\~b\\-c\\_d") << u"a\u00A0b\u00ADc\u2011d"_qs;
    QTest::newRow("named characters") << rtf("\\lquote\\rquote\\ldblquote\\rdblquote\\emdash\\endash\\bullet")
                                      << u"\u2018\u2019\u201C\u201D\u2014\u2013\u2022"_qs;
    // An unknown word goes together with its number and its delimiting space, so nothing stands
    // between a, b and c.
    QTest::newRow("unknown words ignored") << rtf("a\\foo42 b\\nonsense c") << "abc";
    // The \* mark lets a reader drop a destination it does not know. The group nested inside has
    // to go with it, and "b" after the closing brace has to be shown again.
    QTest::newRow("ignorable destination") << rtf("a{\\*\\unknowndest hidden {nested}}b") << "ab";
    QTest::newRow("tables and document info are no text")
        << rtf(fontTable + colorTable
               + "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}{\\*\\generator G;}visible")
        << "visible";
    QTest::newRow("headers and footers are no text")
        << rtf("{\\header head}{\\headerl h}{\\footer foot}{\\footerr f}body") << "body";
    QTest::newRow("old-style list number shown, its definition not")
        << rtf("{\\pntext\\bullet\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb x}}item") << u"\u2022\titem"_qs;
    // The four bytes after "\bin4 " are }{\} and must not be parsed. The brace that follows them
    // closes the group; counting the binary braces would end the document early and lose "b".
    QTest::newRow("binary data skipped whole") << rtf("a{\\*\\blob\\bin4 }{\\}}b") << "ab";
    QTest::newRow("text after the outer group ignored") << QByteArray("{\\rtf1 a}b{c}") << "a";
    QTest::newRow("leading white space and BOM") << QByteArray("\xEF\xBB\xBF \r\n\t{\\rtf1 x}") << "x";

    QTest::newRow("unicode") << rtf("\\u8364?") << u"\u20AC"_qs;
    // The number is a signed 16-bit value, so negative ones wrap around: -223 + 65536 = 65313,
    // which is U+FF21.
    QTest::newRow("negative unicode") << rtf("\\u-223?") << u"\uFF21"_qs;
    QTest::newRow("uc2 skips two") << rtf("\\uc2\\u8364??x") << u"\u20ACx"_qs;
    QTest::newRow("uc0 skips nothing") << rtf("\\uc0\\u8364 x") << u"\u20ACx"_qs;
    // A hex escape is four bytes long but stands for one fallback character. Skipping a single
    // byte would leave "'80" in the text.
    QTest::newRow("escape counts as one") << rtf("\\u8364\\'80x") << u"\u20ACx"_qs;
    QTest::newRow("uc is scoped by group") << rtf("{\\uc2\\u8364??}\\u8364?x") << u"\u20AC\u20ACx"_qs;
    // Three fallback characters are announced but one is there. The closing brace cancels the
    // other two, which keeps the x outside.
    QTest::newRow("skip ends with the group") << rtf("{\\uc3\\u8364?}x") << u"\u20ACx"_qs;
    QTest::newRow("surrogate pair") << rtf("\\u-10179?\\u-8704?") << QString::fromUcs4(U"\U0001F600");
    // A half without its partner becomes the replacement character U+FFFD, whichever half it is,
    // so the document does not get broken UTF-16.
    QTest::newRow("lone high surrogate") << rtf("\\u-10179?x") << u"\uFFFDx"_qs;
    QTest::newRow("lone low surrogate") << rtf("\\u-8704?x") << u"\uFFFDx"_qs;
    QTest::newRow("out of range unicode") << rtf("\\u99999?x") << u"\uFFFDx"_qs;
    // 65532 is U+FFFC, the character a QTextDocument uses for an embedded picture. Passed through,
    // it would look like a picture that has no image.
    QTest::newRow("object replacement reserved for pictures") << rtf("\\u65532?") << u"\uFFFD"_qs;

    QTest::newRow("field result without link") << rtf("{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}") << "3";
    QTest::newRow("picture of unknown kind is no text") << rtf("a{\\pict\\wmetafile8\\picw2 0102abcd}b") << "ab";
}

void RtfReaderTest::text()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QCOMPARE(blocksText(*read(data)), expected);
}

// An escape such as \'e9 gives a byte, and what it means depends on the code page in force. The
// rows go from the document's code page to a font's charset or code page, then to double-byte text
// and to whole files.
void RtfReaderTest::codePages_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("default 1252") << QByteArray("{\\rtf1 \\'80\\'e9}") << u"\u20AC\u00E9"_qs;
    QTest::newRow("1250") << QByteArray("{\\rtf1\\ansi\\ansicpg1250 \\'b9\\'9c}") << u"\u0105\u015B"_qs;
    QTest::newRow("1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'e0\\'c1}") << u"\u0430\u0411"_qs;
    QTest::newRow("1252") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 \\'80\\'df}") << u"\u20AC\u00DF"_qs;
    QTest::newRow("1253") << QByteArray("{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'c9}") << u"\u03B1\u0399"_qs;
    QTest::newRow("1254") << QByteArray("{\\rtf1\\ansi\\ansicpg1254 \\'fd\\'f0}") << u"\u0131\u011F"_qs;
    QTest::newRow("1255") << QByteArray("{\\rtf1\\ansi\\ansicpg1255 \\'e0\\'f9}") << u"\u05D0\u05E9"_qs;
    QTest::newRow("1256") << QByteArray("{\\rtf1\\ansi\\ansicpg1256 \\'c7\\'e1}") << u"\u0627\u0644"_qs;
    QTest::newRow("1257") << QByteArray("{\\rtf1\\ansi\\ansicpg1257 \\'e0\\'fe}") << u"\u0105\u017E"_qs;
    QTest::newRow("1258") << QByteArray("{\\rtf1\\ansi\\ansicpg1258 \\'f5\\'d0}") << u"\u01A1\u0110"_qs;
    QTest::newRow("unknown code page reads as 1252")
        << QByteArray("{\\rtf1\\ansi\\ansicpg99999 \\'80}") << u"\u20AC"_qs;
    QTest::newRow("mac") << QByteArray("{\\rtf1\\mac \\'8a}") << u"\u00E4"_qs;
    QTest::newRow("8-bit text unescaped") << QByteArray("{\\rtf1\\ansi\\ansicpg1250 \xb9}") << u"\u0105"_qs;
    // The same byte 0xE0 is read twice: under \f0 by the document's 1252 as U+00E0, under \f1 by
    // the font's Cyrillic charset as U+0430.
    QTest::newRow("font charset overrides")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
                      "\\f0\\'e0\\f1\\'e0}")
        << u"\u00E0\u0430"_qs;
    // Charset 0 must not force 1252 here. Byte 0xE0 still reads as U+0430, as in the 1251 row
    // above.
    QTest::newRow("ANSI font charset follows the document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0\\'e0}") << u"\u0430"_qs;
    // \deff1 comes before the table that describes font 1, so its charset can be looked up only
    // once the table has been read. The text selects no font and still has to decode as Greek.
    QTest::newRow("default font's charset")
        << QByteArray("{\\rtf1\\ansi\\deff1{\\fonttbl{\\f1\\fcharset161 Arial Greek;}}\\'e1}") << u"\u03B1"_qs;
    QTest::newRow("font code page") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\cpg1250 Arial;}}\\f0\\'b9}")
                                    << u"\u0105"_qs;
    QTest::newRow("double-byte escapes") << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'82\\'a2}")
                                         << u"\u3042\u3044"_qs;
    // The second byte of a double-byte character may come as an ordinary letter: \'83 followed by
    // "e" is 0x83 0x65, one katakana character. The first byte therefore has to wait for the next
    // byte of text, escaped or not.
    QTest::newRow("double-byte trail byte as text")
        << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'83e\\'83X\\'83g}") << u"\u30C6\u30B9\u30C8"_qs;
    // The line end at the close of the expected text stands for the empty block after the file's
    // last paragraph.
    QTest::newRow("WordPad 1250 file") << fixture("wordpad-1250.rtf")
                                       << u"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144\n"_qs;
    QTest::newRow("Shift-JIS file") << fixture("shiftjis-932.rtf") << u"\u30C6\u30B9\u30C8 \u3042\n"_qs;
    QTest::newRow("Word unicode file") << fixture("word-unicode.rtf")
                                       << u"Caf\u00E9 \u20AC \u0416 "_qs + QString::fromUcs4(U"\U0001F600")
            + u" \u201Cquoted\u201D\nsupport \u2022 calculator\n"_qs;
}

void RtfReaderTest::codePages()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QCOMPARE(blocksText(*read(data)), expected);
}

// Each row names a piece of text and the complete character format expected there, so a property
// that leaks in from a neighbouring word fails too.
void RtfReaderTest::charFormats_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strike");
    QTest::addColumn<qreal>("pointSize"); // 0: none set
    QTest::addColumn<QString>("family"); // empty: none set
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");

    // A default QColor is invalid and means that no colour is set, which differs from black.
    // charFormats() returns the same invalid colour for a missing brush.
    const QColor none;
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    const QString noFamily;

    QTest::newRow("plain") << rtf("x") << "x" << false << false << false << false << 0.0 << noFamily << none << none;
    QTest::newRow("bold") << rtf("\\b x") << "x" << true << false << false << false << 0.0 << noFamily << none << none;
    QTest::newRow("bold off") << rtf("\\b\\b0 x") << "x" << false << false << false << false << 0.0 << noFamily << none
                              << none;
    QTest::newRow("italic") << rtf("\\i x") << "x" << false << true << false << false << 0.0 << noFamily << none
                            << none;
    QTest::newRow("underline") << rtf("\\ul x") << "x" << false << false << true << false << 0.0 << noFamily << none
                               << none;
    QTest::newRow("double underline") << rtf("\\uldb x") << "x" << false << false << true << false << 0.0 << noFamily
                                      << none << none;
    QTest::newRow("ulnone") << rtf("\\ul\\ulnone x") << "x" << false << false << false << false << 0.0 << noFamily
                            << none << none;
    QTest::newRow("ul0") << rtf("\\ul\\ul0 x") << "x" << false << false << false << false << 0.0 << noFamily << none
                         << none;
    QTest::newRow("strike") << rtf("\\strike x") << "x" << false << false << false << true << 0.0 << noFamily << none
                            << none;
    QTest::newRow("strike off") << rtf("\\strike\\strike0 x") << "x" << false << false << false << false << 0.0
                                << noFamily << none << none;
    // Sets each property the table checks except the font, then expects \plain to clear them all
    // at once.
    QTest::newRow("plain resets") << rtf(colorTable + "\\b\\i\\ul\\strike\\fs40\\cf1\\highlight2\\plain x") << "x"
                                  << false << false << false << false << 0.0 << noFamily << none << none;
    // An opening brace saves the format and the closing one brings it back, so "out" has none of
    // what was set inside. The next row checks the other direction: a group starts with the format
    // around it.
    QTest::newRow("group restores") << rtf("{\\b\\i\\fs40 in}out") << "out" << false << false << false << false << 0.0
                                    << noFamily << none << none;
    QTest::newRow("group keeps inside") << rtf("\\ul{\\b in}out") << "in" << true << false << true << false << 0.0
                                        << noFamily << none << none;
    // \fs counts half-points, so 36 is 18 pt.
    QTest::newRow("size in half-points") << rtf("\\fs36 x") << "x" << false << false << false << false << 18.0
                                         << noFamily << none << none;
    // The number does not fit in 32 bits. It has to be held at a limit while it is read, since a
    // wrapped value could come out small or negative; the size is then capped at 1638 pt.
    QTest::newRow("absurd size clamped") << rtf("\\fs99999999999 x") << "x" << false << false << false << false
                                         << 1638.0 << noFamily << none << none;
    QTest::newRow("font selected") << rtf(fontTable + "\\f1 x") << "x" << false << false << false << false << 0.0
                                   << "Arial" << none << none;
    QTest::newRow("default font") << rtf("\\deff0" + fontTable + "x") << "x" << false << false << false << false << 0.0
                                  << "Times New Roman" << none << none;
    // Entries need not have groups of their own. Here \f starts an entry and the semicolon ends
    // it, so "\f1 Verdana" must not be added to the name of font 0.
    QTest::newRow("font table without groups") << rtf("{\\fonttbl\\f0\\fmodern Courier New;\\f1 Verdana;}\\f1 x") << "x"
                                               << false << false << false << false << 0.0 << "Verdana" << none << none;
    // An index missing from the table sets no family, rather than falling back to some other
    // entry.
    QTest::newRow("unknown font index") << rtf(fontTable + "\\f7 x") << "x" << false << false << false << false << 0.0
                                        << noFamily << none << none;
    QTest::newRow("foreground") << rtf(colorTable + "\\cf1 x") << "x" << false << false << false << false << 0.0
                                << noFamily << red << none;
    // \cf0 picks the empty entry 0 and so takes the red away again, leaving no foreground property
    // at all.
    QTest::newRow("auto colour") << rtf(colorTable + "\\cf1\\cf0 x") << "x" << false << false << false << false << 0.0
                                 << noFamily << none << none;
    QTest::newRow("colour beyond the table")
        << rtf(colorTable + "\\cf9 x") << "x" << false << false << false << false << 0.0 << noFamily << none << none;
    QTest::newRow("highlight") << rtf(colorTable + "\\highlight2 x") << "x" << false << false << false << false << 0.0
                               << noFamily << none << blue;
    QTest::newRow("background") << rtf(colorTable + "\\cb1 x") << "x" << false << false << false << false << 0.0
                                << noFamily << none << red;
    // Highlight and background are kept apart, with the highlight shown while there is one. The
    // next row relies on this: \highlight0 removes the blue and the red of \cb1 comes back.
    QTest::newRow("highlight over background") << rtf(colorTable + "\\cb1\\highlight2 x") << "x" << false << false
                                               << false << false << 0.0 << noFamily << none << blue;
    QTest::newRow("highlight0 shows background") << rtf(colorTable + "\\cb1\\highlight2\\highlight0 x") << "x" << false
                                                 << false << false << false << 0.0 << noFamily << none << red;
}

void RtfReaderTest::charFormats()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, needle);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, strike);
    QFETCH(qreal, pointSize);
    QFETCH(QString, family);
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);

    const auto document = read(data);
    const QTextCharFormat format = formatOf(*document, needle);
    QCOMPARE(format.fontWeight() == QFont::Bold, bold);
    QCOMPARE(format.fontItalic(), italic);
    QCOMPARE(format.fontUnderline(), underline);
    QCOMPARE(format.fontStrikeOut(), strike);
    // Properties are tested for presence before they are read. An absent brush would otherwise
    // report black, and a row could not tell a colour that was set from one that was not.
    QCOMPARE(format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : 0.0, pointSize);
    const QStringList families = format.fontFamilies().toStringList();
    // With no family set the list is empty and value(0) gives an empty string, which equals the
    // noFamily of the table.
    QCOMPARE(families.value(0), family);
    QCOMPARE(format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor(), foreground);
    QCOMPARE(format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color() : QColor(), background);
}

// `block` is the number of the paragraph to look at, which lets a row check what the paragraph
// after a \par inherits. Distances are expected in pixels.
void RtfReaderTest::paragraphs_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<qreal>("left");
    QTest::addColumn<qreal>("right");
    QTest::addColumn<qreal>("firstLine");
    QTest::addColumn<qreal>("above");
    QTest::addColumn<qreal>("below");

    const int left = Qt::AlignLeft;
    QTest::newRow("default") << rtf("x") << 0 << left << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("centre") << rtf("\\qc x\\par") << 0 << int(Qt::AlignHCenter) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("right") << rtf("\\qr x") << 0 << int(Qt::AlignRight) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("justify") << rtf("\\qj x") << 0 << int(Qt::AlignJustify) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("left after centre") << rtf("\\qc\\ql x") << 0 << left << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // The alignment comes after the text but before \par, and still counts for that paragraph. The
    // format can be settled only when the paragraph ends.
    QTest::newRow("properties at the paragraph's end apply")
        << rtf("x\\qc\\par y") << 0 << int(Qt::AlignHCenter) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // \par does not reset anything: the second paragraph stays centred until \pard or the end of a
    // group, as the two rows below show.
    QTest::newRow("next paragraph keeps them")
        << rtf("\\qc x\\par y") << 1 << int(Qt::AlignHCenter) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("pard resets") << rtf("\\qc\\li720 x\\par\\pard y") << 1 << left << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("group restores") << rtf("{\\qc x\\par}y") << 1 << left << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // A twip is 1/1440 inch, and at 96 pixels to the inch that makes 15 twips to a pixel: 720
    // gives 48, 360 gives 24 and -360 gives -24.
    QTest::newRow("indents in twips") << rtf("\\li720\\ri360\\fi-360 x") << 0 << left << 48.0 << 24.0 << -24.0 << 0.0
                                      << 0.0;
    QTest::newRow("spacing in twips") << rtf("\\sb120\\sa240 x") << 0 << left << 0.0 << 0.0 << 0.0 << 8.0 << 16.0;
    // The left indent stops at 2112 pixels, which is 31680 twips, and a negative right indent
    // counts as 0. The first line may hang by as much as the left indent and no more, hence -2112.
    QTest::newRow("absurd indents clamped")
        << rtf("\\li99999999999\\ri-5\\fi-99999999999 x") << 0 << left << 2112.0 << 0.0 << -2112.0 << 0.0 << 0.0;
    // -720 twips would be -48 pixels, but the left margin is only 100 / 15, about 6.7. The hanging
    // part is cut to that, so the first line starts at the page's edge and not outside it.
    QTest::newRow("first line not left of the page")
        << rtf("\\li100\\fi-720 x") << 0 << left << 100 / 15.0 << 0.0 << -100 / 15.0 << 0.0 << 0.0;
}

void RtfReaderTest::paragraphs()
{
    QFETCH(QByteArray, data);
    QFETCH(int, block);
    QFETCH(int, alignment);
    QFETCH(qreal, left);
    QFETCH(qreal, right);
    QFETCH(qreal, firstLine);
    QFETCH(qreal, above);
    QFETCH(qreal, below);

    const auto document = read(data);
    const QTextBlockFormat format = document->findBlockByNumber(block).blockFormat();
    // The mask drops the vertical alignment bits, so the comparison sees the horizontal part
    // alone.
    QCOMPARE(int(format.alignment() & Qt::AlignHorizontal_Mask), alignment);
    QCOMPARE(format.leftMargin(), left);
    QCOMPARE(format.rightMargin(), right);
    QCOMPARE(format.textIndent(), firstLine);
    QCOMPARE(format.topMargin(), above);
    QCOMPARE(format.bottomMargin(), below);
    // A hanging first line gets a tab stop where the other lines start.
    const QList<QTextOption::Tab> hangingTab{QTextOption::Tab(-firstLine, QTextOption::LeftTab)};
    // A first line at -24 expects one left tab stop at 24. With no hanging indent the list has to
    // be empty, which leaves the default tabs in use.
    QCOMPARE(format.tabPositions(), firstLine < 0 ? hangingTab : QList<QTextOption::Tab>());
}

// The instruction is pasted in behind \fldinst. Backslashes pass through two layers: "\\\\l" in
// C++ is \\l in RTF, an escaped backslash, so the field itself reads \l.
void RtfReaderTest::links_data()
{
    QTest::addColumn<QByteArray>("instruction");
    QTest::addColumn<QString>("href"); // empty: shown as plain text

    QTest::newRow("https") << QByteArray("HYPERLINK \"https://www.tavrengame.com/news\"")
                           << "https://www.tavrengame.com/news";
    QTest::newRow("http") << QByteArray("HYPERLINK \"http://example.com/a?b=c\"") << "http://example.com/a?b=c";
    QTest::newRow("mailto") << QByteArray("HYPERLINK \"mailto:support@tavrengame.com\"")
                            << "mailto:support@tavrengame.com";
    QTest::newRow("unquoted, lower case") << QByteArray(" hyperlink http://example.com/ ") << "http://example.com/";
    // The \l switch names a place within the target, which is appended as the fragment "#part".
    QTest::newRow("with location") << QByteArray("HYPERLINK \"https://example.com/page\" \\\\l \"part\"")
                                   << "https://example.com/page#part";
    // The quoted text after \o belongs to the switch. Taking the first quoted string as the target
    // would link to "tip".
    QTest::newRow("tooltip switch skipped")
        << QByteArray("HYPERLINK \\\\o \"tip\" \"https://example.com/\"") << "https://example.com/";
    QTest::newRow("spaces encoded") << QByteArray("HYPERLINK \"https://example.com/a b\"")
                                    << "https://example.com/a%20b";
    // The instruction has to be put together across groups before it is read; neither half is a
    // valid HYPERLINK on its own.
    QTest::newRow("instruction split into groups")
        << QByteArray("{HYPER}{LINK \"https://example.com/\"}") << "https://example.com/";
    // From here on the targets are refused: other schemes, paths and addresses without a host. The
    // words are still shown, with neither anchor nor underline.
    QTest::newRow("local file") << QByteArray("HYPERLINK \"file:///etc/passwd\"") << QString();
    QTest::newRow("windows path") << QByteArray("HYPERLINK \"C:\\\\\\\\Windows\\\\\\\\calc.exe\"") << QString();
    QTest::newRow("relative") << QByteArray("HYPERLINK \"News.rtf\"") << QString();
    QTest::newRow("javascript") << QByteArray("HYPERLINK \"javascript:alert(1)\"") << QString();
    // This parses as an http URL with an empty host, so a check of the scheme alone would let it
    // through.
    QTest::newRow("http without host") << QByteArray("HYPERLINK \"http:/etc/passwd\"") << QString();
    QTest::newRow("bookmark only") << QByteArray("HYPERLINK \\\\l \"top\"") << QString();
    QTest::newRow("other field") << QByteArray("PAGE") << QString();
}

void RtfReaderTest::links()
{
    QFETCH(QByteArray, instruction);
    QFETCH(QString, href);

    // The result carries its own bold, which has to survive alongside the link's format. The words
    // on both sides show where the link starts and ends.
    const auto document = read(rtf("see {\\field{\\*\\fldinst " + instruction + "}{\\fldrslt {\\b our site}}} now"));
    QCOMPARE(blocksText(*document), "see our site now");
    const QTextCharFormat result = formatOf(*document, "our site");
    QVERIFY(result.fontWeight() == QFont::Bold);
    QCOMPARE(result.isAnchor(), !href.isEmpty());
    QCOMPARE(result.anchorHref(), href);
    QCOMPARE(result.fontUnderline(), !href.isEmpty());
    // The spaces in " now" and "see " tie the needles to the text around the field.
    QVERIFY(!formatOf(*document, " now").isAnchor());
    QVERIFY(!formatOf(*document, "see ").isAnchor());
}

// An invalid imageSize means that no picture may appear. Otherwise it is the size of the decoded
// image, while shownSize is the size it takes up in the text.
void RtfReaderTest::pictures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("imageSize"); // invalid: no picture
    QTest::addColumn<QSizeF>("shownSize");

    const QByteArray png = encoded(testImage(40, 20), "png").toHex();
    const QByteArray jpeg = encoded(testImage(30, 10), "jpeg").toHex();
    const QSize none;

    // The goal size is in twips and wins over the image's own size: 900 / 15 = 60 wide and 450 /
    // 15 = 30 high, for an image of 40 by 20.
    QTest::newRow("png at its goal size")
        << rtf("{\\pict\\pngblip\\picw40\\pich20\\picwgoal900\\pichgoal450 " + png + "}") << QSize(40, 20)
        << QSizeF(60, 30);
    QTest::newRow("png at its own size") << rtf("{\\pict\\pngblip " + png + "}") << QSize(40, 20) << QSizeF(40, 20);
    // The scales are percentages, one for each direction: 40 at 50 % is 20 and 20 at 200 % is 40.
    QTest::newRow("png scaled") << rtf("{\\pict\\pngblip\\picscalex50\\picscaley200 " + png + "}") << QSize(40, 20)
                                << QSizeF(20, 40);
    // 21 is odd, so the line break falls between the two digits of one byte. The half-read byte
    // has to be kept across white space, or the data after it would shift.
    QTest::newRow("png hex over lines") << rtf("{\\pict\\pngblip\r\n" + png.left(21) + "\r\n" + png.mid(21) + "}")
                                        << QSize(40, 20) << QSizeF(40, 20);
    // \bin takes the length in raw bytes, which is half the number of hex digits, followed by the
    // bytes themselves.
    QTest::newRow("png as binary") << rtf("{\\pict\\pngblip\\bin" + QByteArray::number(QByteArray::fromHex(png).size())
                                          + " " + QByteArray::fromHex(png) + "}")
                                   << QSize(40, 20) << QSizeF(40, 20);
    QTest::newRow("jpeg") << rtf("{\\pict\\jpegblip\\picwgoal300\\pichgoal150 " + jpeg + "}") << QSize(30, 10)
                          << QSizeF(20, 10);
    // Word stores the picture twice, and showing both would double it. The property names and
    // values in \picprop are neither text nor picture data.
    QTest::newRow("shape picture shown, its fallback not")
        << rtf("{\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn x}{\\sv 1}}}\\pngblip " + png
               + "}}{\\nonshppict{\\pict\\wmetafile8 " + png + "}}")
        << QSize(40, 20) << QSizeF(40, 20);
    // The data is a good PNG, so what keeps it out is the kind declared in front of it.
    QTest::newRow("metafile not shown") << rtf("{\\pict\\wmetafile8 " + png + "}") << none << QSizeF();
    QTest::newRow("bitmap not shown") << rtf("{\\pict\\dibitmap0 " + png + "}") << none << QSizeF();
    QTest::newRow("broken png") << rtf("{\\pict\\pngblip 89504e470d0a1a0aff00}") << none << QSizeF();
    // The data has to be of the kind that was declared; a decoder that guessed from the content
    // would show this picture.
    QTest::newRow("jpeg data called png") << rtf("{\\pict\\pngblip " + jpeg + "}") << none << QSizeF();
    QTest::newRow("empty") << rtf("{\\pict\\pngblip}") << none << QSizeF();
    // The width is capped at 4096 pixels. The negative height counts as not given, so the image's
    // own 20 is used.
    QTest::newRow("absurd goal clamped") << rtf("{\\pict\\pngblip\\picwgoal99999999999\\pichgoal-5 " + png + "}")
                                         << QSize(40, 20) << QSizeF(4096, 20);
}

void RtfReaderTest::pictures()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, imageSize);
    QFETCH(QSizeF, shownSize);

    const auto document = read(rtf("a" + data + "b"));
    const std::vector<QTextImageFormat> found = images(*document);
    // With the picture's placeholder removed, the text around it has to be intact: no picture data
    // leaks out and neither letter is swallowed.
    QCOMPARE(blocksText(*document).remove(QChar::ObjectReplacementCharacter), "ab");
    if (!imageSize.isValid()) {
        QVERIFY(found.empty());
        return;
    }
    QCOMPARE(found.size(), std::size_t(1));
    QCOMPARE(QSizeF(found[0].width(), found[0].height()), shownSize);
    // The name in the format is the URL under which the reader stored the image in the document.
    // Looking it up shows that the picture can really be drawn from there.
    const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(found[0].name()));
    QCOMPARE(resource.value<QImage>().size(), imageSize);
}

// Data that does not start as RTF is shown as it stands: read as UTF-8 if it is valid UTF-8, as
// Windows-1252 if not.
void RtfReaderTest::plainText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    // The literal is split before "e" because a hex escape takes every hex digit that follows;
    // "\x9Fe" would be one oversized escape.
    QTest::newRow("utf-8") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                         "e\n\xE2\x82\xAC 5")
                           << u"Gr\u00FC\u00DFe\n\u20AC 5"_qs;
    QTest::newRow("utf-8 with BOM") << QByteArray("\xEF\xBB\xBFnews") << "news";
    QTest::newRow("windows-1252") << QByteArray("Gr\xFC\xDF"
                                                "e \x80 5")
                                  << u"Gr\u00FC\u00DFe \u20AC 5"_qs;
    // The header is matched by case, so this is text to be shown, control words included.
    QTest::newRow("RTF in other case") << QByteArray("{\\RTF1 \\b x}") << "{\\RTF1 \\b x}";
    QTest::newRow("brace first") << QByteArray("{not rtf}") << "{not rtf}";
    QTest::newRow("html") << QByteArray("<b>not bold</b>") << "<b>not bold</b>";
    QTest::newRow("empty") << QByteArray() << QString();
}

void RtfReaderTest::plainText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);

    const auto document = read(data);
    QCOMPARE(blocksText(*document), expected);
    // formatOf() searches one block at a time, so only the first line is looked for. A missing
    // weight property shows that the \b in the row above was not acted on.
    if (!expected.isEmpty())
        QVERIFY(!formatOf(*document, expected.section(u'\n', 0, 0)).hasProperty(QTextFormat::FontWeight));
}

// Loads three texts into one document, as a view that is reused would, and checks that nothing of
// the earlier one stays.
void RtfReaderTest::replacesEarlierDocument()
{
    QTextDocument document;
    document.setUndoRedoEnabled(true);
    readRtf(fixture("tavrennews.rtf"), document);
    QCOMPARE(images(document).size(), std::size_t(1));
    // The name has to be noted now: after the next load the document no longer holds a format that
    // mentions it.
    const QUrl earlierPicture(images(document)[0].name());

    readRtf(rtf("\\qc\\b licence\\par"), document);
    QCOMPARE(blocksText(document), "licence\n");
    QVERIFY(images(document).empty());
    // The stored image has to go as well as the text, or a document that is reused would keep
    // every picture it ever showed.
    QVERIFY(!document.resource(QTextDocument::ImageResource, earlierPicture).isValid());
    // Undo stays switched on as the caller had it, yet loading must not leave a step that would
    // bring the old text back.
    QVERIFY(document.isUndoRedoEnabled());
    QVERIFY(!document.isUndoAvailable());

    // Plain text is loaded differently from RTF, so it is checked by itself: the centring and bold
    // of the licence must not carry over.
    readRtf("plain words", document);
    QCOMPARE(blocksText(document), "plain words");
    QCOMPARE(document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QVERIFY(!formatOf(document, "plain").hasProperty(QTextFormat::FontWeight));
}

// Input is cut off, unbalanced or made very large. The text that can still be made out is
// expected, and the large rows also require the reader to get through them in reasonable time and
// memory.
void RtfReaderTest::malformed_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    // Too deep to be followed, so the text inside is dropped. The braces still have to be counted
    // on the way out, since "b" belongs to the outer group again. The 1000 levels of `kept` lie
    // within the bound.
    const QByteArray deep = QByteArray(100000, '{') + "lost" + QByteArray(100000, '}');
    const QByteArray kept = QByteArray(1000, '{') + "kept" + QByteArray(1000, '}');
    const QByteArray giantPicture = "{\\pict\\pngblip " + QByteArray(40 * 1024 * 1024, 'a') + "}";

    QTest::newRow("unclosed groups") << QByteArray("{\\rtf1 a{\\b b{\\i c") << "abc";
    // The first extra brace closes the outer group, and what comes after that is ignored.
    QTest::newRow("extra closing braces") << QByteArray("{\\rtf1 a}}}}b") << "a";
    QTest::newRow("closing braces inside") << QByteArray("{\\rtf1 {a}}}b}") << "a";
    QTest::newRow("truncated control word") << QByteArray("{\\rtf1 a\\b") << "a";
    QTest::newRow("truncated backslash") << QByteArray("{\\rtf1 a\\") << "a";
    // Without two hex digits there is no byte to decode. The \' is dropped and the characters
    // after it are ordinary text, here "4" and in the next row "zz".
    QTest::newRow("truncated escape") << QByteArray("{\\rtf1 a\\'4") << "a4";
    QTest::newRow("broken escape") << QByteArray("{\\rtf1 a\\'zzb}") << "azzb";
    QTest::newRow("truncated unicode") << QByteArray("{\\rtf1 a\\u") << "a";
    QTest::newRow("truncated picture") << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e") << "a";
    QTest::newRow("truncated field") << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst HYPERLINK \"http://x/\"") << "a";
    QTest::newRow("deep nesting") << "{\\rtf1 a" + deep + "b}"
                                  << "ab";
    QTest::newRow("nesting within bounds") << "{\\rtf1 a" + kept + "b}"
                                           << "akeptb";
    // The count would skip almost for ever, but it ends with the group: " abc" is lost and "d" is
    // kept.
    QTest::newRow("huge uc") << QByteArray("{\\rtf1{\\uc999999999\\u8364 abc}d}") << u"\u20ACd"_qs;
    // A length beyond the end of the data takes what is left and must not read past it. In the
    // next row a negative length takes nothing.
    QTest::newRow("huge binary length") << QByteArray("{\\rtf1 a\\bin999999999999 xyz}") << "a";
    QTest::newRow("negative binary length") << QByteArray("{\\rtf1 a\\bin-5 xyz}") << "axyz";
    QTest::newRow("huge numbers") << QByteArray("{\\rtf1\\ansicpg99999999999\\f99999999999\\cf-99999999999"
                                                "\\highlight99999999999\\deff-1 x}")
                                  << "x";
    QTest::newRow("giant hex picture") << "{\\rtf1 a" + giantPicture + "b}"
                                       << "ab";
    // Replacing each space repeats the word 100000 times within one group, so the words must not
    // pile up state that is costly to keep or to undo.
    QTest::newRow("repeated field words") << "{\\rtf1 " + QByteArray(100000, ' ').replace(" ", "\\field ") + "x}"
                                          << "x";
    // The target is over 2000 characters long and the result word comes 200000 times. Building the
    // link anew at each one would mean handling 400 million characters.
    QTest::newRow("repeated field results") << "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"https://example.com/"
            + QByteArray(2000, 'a') + "\"}{\\fldrslt" + QByteArray(200000, ' ').replace(" ", "\\fldrslt") + " x}}}"
                                            << "x";
    QTest::newRow("endless font table") << "{\\rtf1{\\fonttbl" + QByteArray(100000, ' ').replace(" ", "\\f9 x;")
            + "}\\f9 y}"
                                        << "y";
    // The length is given because the constructor would otherwise stop at the null byte. The null
    // is expected to come through as a character, so the text is three long.
    QTest::newRow("null bytes") << QByteArray("{\\rtf1 a\0b}", 11) << QString::fromUtf16(u"a\0b", 3);
    // The bare opening is already taken for RTF, so the result is an empty document and not these
    // five characters as plain text.
    QTest::newRow("nothing after the header") << QByteArray("{\\rtf") << QString();
}

void RtfReaderTest::malformed()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QCOMPARE(blocksText(*read(data)), expected);
}

// Takes a complete news file through the reader into a real view, where text, formats, link,
// picture and layout have to be right together.
void RtfReaderTest::newsPage()
{
    QTextBrowser view;
    // The width matters: the list item checked at the end has to wrap onto a second line.
    view.resize(368, 440);
    view.setOpenExternalLinks(true);
    readRtf(fixture("tavrennews.rtf"), *view.document());
    const QTextDocument& document = *view.document();

    const QStringList blocks = blocksText(document).split(u'\n');
    // value() gives an empty string for a missing index, so a document that came out too short
    // fails the comparison instead of reading past the list.
    QCOMPARE(blocks.value(0), "Tavren News");
    QCOMPARE(blocks.value(1), QString(QChar::ObjectReplacementCharacter));
    QCOMPARE(blocks.value(2), u"Release 10433 \u2013 the Harvest Moon update"_qs);
    QCOMPARE(blocks.value(3), u"What\u2019s new"_qs);
    QCOMPARE(blocks.value(4), u"\u2022\tThe Lantern Fair opens in Varrow Square every evening of the full moon."_qs);
    QCOMPARE(blocks.value(10), u"Read the full patch notes on www.tavrengame.com \u2014 and see you in Tavren!"_qs);

    const QTextCharFormat title = formatOf(document, "Tavren News");
    QCOMPARE(title.fontWeight(), int(QFont::Bold));
    QCOMPARE(title.fontPointSize(), 18.0);
    QCOMPARE(title.fontFamilies().toStringList(), QStringList{"Georgia"});
    QCOMPARE(title.foreground().color(), QColor(128, 32, 16));
    QCOMPARE(document.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    const QTextBlockFormat item = document.findBlockByNumber(5).blockFormat();
    QCOMPARE(item.leftMargin(), 48.0);
    QCOMPARE(item.textIndent(), -24.0);
    QCOMPARE(formatOf(document, "Silverreed").fontItalic(), true);
    QCOMPARE(formatOf(document, "Varrow").fontFamilies().toStringList(), QStringList{"Arial"});

    const QTextCharFormat link = formatOf(document, "www.tavrengame.com");
    QVERIFY(link.isAnchor());
    // The address differs from the words shown, so it must have come from the field's instruction.
    QCOMPARE(link.anchorHref(), "https://www.tavrengame.com/news/release-10433");
    QCOMPARE(link.foreground().color(), QColor(0, 0, 255));

    const std::vector<QTextImageFormat> pictures = images(document);
    QCOMPARE(pictures.size(), std::size_t(1));
    // The picture is shown at twice its stored size, 96 by 64 for an image of 48 by 32. Scaling
    // belongs to the format, and the stored image stays as it was.
    QCOMPARE(QSizeF(pictures[0].width(), pictures[0].height()), QSizeF(96, 64));
    QCOMPARE(document.resource(QTextDocument::ImageResource, QUrl(pictures[0].name())).value<QImage>().size(),
             QSize(48, 32));

    // The view lays it out and paints it, picture included; a list item's text
    // after "\u2022\t" lines up with its second line.
    QVERIFY(!view.grab().isNull());
    QVERIFY(document.size().height() > 200);
    const QTextLayout* itemLayout = document.findBlockByNumber(4).layout();
    QVERIFY(itemLayout->lineCount() > 1);
    // Position 2 is just behind the bullet and the tab. Its place has to equal the start of the
    // wrapped line, which depends on the tab stop that paragraphs() checks.
    QCOMPARE(itemLayout->lineAt(0).cursorToX(2), itemLayout->lineAt(1).x());
}

void RtfReaderTest::demoFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("news") << "tavrennews.rtf"
                          << "Tavren News";
    QTest::newRow("licence") << "License.rtf" << u"Tavren \u2013 End User License Agreement"_qs;
    QTest::newRow("restart notice") << "RestartLauncher.rtf"
                                    << "Please restart the launcher";
}

void RtfReaderTest::demoFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, firstLine);

    // The demo files lie beside the data directory, not in it. Unlike fixture(), a file that
    // cannot be opened fails this row and lets the others run.
    QFile file(fixturePath(QStringLiteral("../resources/demo/") + name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto document = read(file.readAll());
    const QString text = blocksText(*document);
    QCOMPARE(text.section(u'\n', 0, 0), firstLine);
    // Nothing of the markup leaks into the text.
    QVERIFY2(!text.contains(u'\\') && !text.contains(u'{') && !text.contains(u'}'), qPrintable(text));
}

// Random damage to real files: every result must be a document no longer than
// its input, made without crashing or hanging.
void RtfReaderTest::mutatedFixtures()
{
    const QStringList names{"tavrennews.rtf", "wordpad-1250.rtf", "shiftjis-932.rtf", "word-unicode.rtf"};
    // Bytes that mean something to the parser: braces, backslash, escape and number characters,
    // line ends and two bytes above ASCII. Inserting these reaches more of its branches than
    // random bytes would.
    const QByteArray special = "{}\\'*;\"0123456789abcdef \r\n\x80\xff";
    // The fixed seed makes the damage repeatable, so the file and round named in a failure can be
    // run again.
    std::mt19937 random(10433);
    // Gives a number from 0 to bound - 1. The qMax() keeps an empty range valid: a bound of 0
    // gives 0 instead of the range 0 to -1, which the distribution does not allow.
    auto below = [&random](qsizetype bound) {
        return static_cast<qsizetype>(std::uniform_int_distribution<qint64>(0, qMax<qsizetype>(bound, 1) - 1)(random));
    };

    // One document takes all the results, so each load also has to clear away whatever the damaged
    // input before it left.
    QTextDocument document;
    int mutations = 0;
    for (const QString& name : names) {
        const QByteArray original = fixture(name);
        for (int round = 0; round < 800; ++round) {
            QByteArray data = original;
            const int edits = 1 + static_cast<int>(below(8));
            // An edit can remove everything, and after that there is no byte left for the next one
            // to change.
            for (int edit = 0; edit < edits && !data.isEmpty(); ++edit) {
                const qsizetype at = below(data.size());
                switch (below(5)) {
                case 0:
                    // Flips a single bit of one byte.
                    data[at] = static_cast<char>(data[at] ^ (1 << below(8)));
                    break;
                case 1:
                    data.insert(at, special[below(special.size())]);
                    break;
                case 2:
                    data.remove(at, 1 + below(16));
                    break;
                case 3:
                    // Copies up to 63 bytes from elsewhere in the file, which repeats groups and
                    // control words out of place. mid() stops at the end of the data by itself.
                    data.insert(at, data.mid(below(data.size()), below(64)));
                    break;
                default:
                    data.truncate(at);
                    break;
                }
            }
            readRtf(data, document);
            ++mutations;
            // Each character needs at least one byte of input, so more characters than bytes would
            // mean that text was made up or repeated. The extra 1 is the paragraph separator that
            // even an empty document counts.
            QVERIFY2(document.characterCount() <= data.size() + 1,
                     qPrintable(name + " round " + QString::number(round)));
            if (round % 20 == 0) {
                // Lay the result out, as the view would.
                document.setTextWidth(360);
                // Asking for the size is what makes the layout happen. With every 20th round that
                // is 40 layouts for each file.
                QVERIFY(document.size().isValid());
            }
        }
    }
    // Four files of 800 rounds each. The count fails if the loops are ever changed to do less than
    // they seem to.
    QCOMPARE(mutations, 3200);
}

// Needs a full application object, because newsPage() creates a widget and the documents are laid
// out with fonts.
QTEST_MAIN(RtfReaderTest)
#include "RtfReader_test.moc"
