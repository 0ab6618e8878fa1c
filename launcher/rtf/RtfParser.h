// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/rtf/RtfCodePages.h"
#include "launcher/rtf/RtfDocumentWriter.h"
#include "launcher/rtf/RtfFormats.h"
#include "launcher/rtf/RtfKeywords.h"
#include "launcher/rtf/RtfPicture.h"
#include "launcher/rtf/RtfState.h"
#include "launcher/rtf/RtfTokenizer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

class QTextDocument;

namespace Launcher::Rtf {

// Groups nested deeper than this are read as if they held no text.
constexpr qsizetype maxGroupDepth = 1024;

// Reads RTF into a document: keeps the group stack with the properties and
// destination of each group, and hands text, paragraphs and pictures to the
// document writer. Works in one pass, in time and memory linear in the input.
class Parser {
public:
    explicit Parser(QTextDocument& document);

    // `data` starts at the opening brace of the file's outer group.
    void read(QByteArrayView data);

private:
    // Where the text of a group goes.
    enum class Destination : unsigned char { Text, Skip, FontTable, ColorTable, FieldInstruction, Picture };

    struct Group {
        CharState chars;
        ParagraphState paragraph;
        Destination destination = Destination::Text;
        int unicodeSkip = 1;
    };

    struct OpenField {
        qsizetype depth = 0;
        QString instruction;
        // The link of the instruction, worked out once for all its results.
        std::optional<int> link;
    };

    Group& group() { return _groups.back(); }

    void handle(const Token& token);
    void openGroup();
    void closeGroup();
    void onText(QByteArrayView bytes);
    void onHexByte(unsigned char byte);
    void onWord(const Token& token);
    void onSymbol(char symbol);
    void onBinary(QByteArrayView bytes);

    void onFontTableWord(Keyword keyword, int parameter, char16_t value);
    void onPictureWord(Keyword keyword, int parameter);
    void startField();
    void startFieldInstruction();
    void startFieldResult();
    void startPicture();
    void finishPicture();
    void commitColor();

    int codePage() const;
    void flushBytes();
    void emitText(QStringView text);
    void emitUnicode(int value);
    void route(QStringView text);
    void dropHighSurrogate();
    void endParagraph();

    FormatTables _tables;
    DocumentWriter _writer;
    TextDecoders _decoders;

    std::vector<Group> _groups;
    qsizetype _ignoredDepth = 0;
    bool _done = false;
    bool _ignorableNext = false;
    int _documentCodePage = ansiCodePage;

    // 8-bit text and \'hh escapes not decoded yet: a character of a multi-byte
    // code page may be split between them.
    QByteArray _bytes;
    QString _decoded;
    int _unicodeSkipLeft = 0;
    char16_t _highSurrogate = 0;

    int _fontEntry = -1;
    bool _fontNameOpen = false;
    int _red = 0;
    int _green = 0;
    int _blue = 0;
    bool _colorGiven = false;

    std::vector<OpenField> _fields;
    std::optional<Picture> _picture;
    qsizetype _pictureDepth = 0;
    qint64 _pixelBudget = maxDocumentPixels;
};

} // namespace Launcher::Rtf
