// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfParser.h"

#include "launcher/rtf/RtfHyperlink.h"

#include <QColor>
#include <QFont>

namespace Launcher::Rtf {

namespace {

// Bounds for the numbers of a hostile file.
constexpr int maxUnicodeSkip = 255;
// In half points, so the largest font is 1638 points.
constexpr int maxHalfPoints = 3276;
// 22 inches, at 1440 twips to the inch.
constexpr int maxTwips = 31680;
constexpr int maxCodePage = 65535;
// Both text limits count UTF-16 units; route() cuts off what goes beyond them.
constexpr qsizetype maxFieldInstruction = 2048;
constexpr qsizetype maxFontName = 256;

constexpr char16_t replacementCharacter = u'\uFFFD';
constexpr char16_t objectReplacementCharacter = u'\uFFFC';

// A switch word: on without a parameter, off with \word0.
bool switchedOn(const Token& token)
{
    return !token.hasParameter || token.parameter != 0;
}
// Never gives a negative index, since -1 in a CharState stands for "not set".
int index(const Token& token)
{
    return token.hasParameter ? qMax(0, token.parameter) : 0;
}
int twips(int value)
{
    return qBound(-maxTwips, value, maxTwips);
}

} // namespace

// The writer keeps a reference to _tables, so the fonts, colours and links the parser adds are the
// ones it formats text with.
Parser::Parser(QTextDocument& document) : _writer(document, _tables)
{
    _groups.reserve(64);
}

// Feeds tokens to handle() until the data ends or the outer group closes. Text is gathered as
// bytes in _bytes, decoded by flushBytes(), and sent by route() to the document, the open field or
// the font entry, as the group's destination says.
void Parser::read(QByteArrayView data)
{
    Tokenizer tokenizer(data);
    while (!_done) {
        const Token token = tokenizer.next();
        if (token.kind == Token::Kind::End)
            break;
        handle(token);
    }
    // Bytes come before the surrogate and both before finish(), so that the last text is in the
    // document when its paragraph is formatted. Without any group nothing can be pending, so
    // neither call reaches for one. A file cut short leaves groups open, and the innermost gives
    // the last paragraph its format.
    flushBytes();
    dropHighSurrogate();
    _writer.finish(_groups.empty() ? ParagraphState() : group().paragraph);
}

void Parser::handle(const Token& token)
{
    // Inside groups beyond the depth limit only braces are counted. For {a{b}c} at the limit the
    // count goes 1, 2, 1, 0, and reading resumes after the last brace.
    if (_ignoredDepth > 0) {
        if (token.kind == Token::Kind::GroupStart)
            ++_ignoredDepth;
        else if (token.kind == Token::Kind::GroupEnd)
            --_ignoredDepth;
        return;
    }
    // Anything before the first opening brace is dropped. Past this point group() has a group to
    // return.
    if (_groups.empty()) {
        if (token.kind == Token::Kind::GroupStart)
            openGroup();
        return;
    }
    // After \* a control word must follow to name the destination. Anything else makes the group
    // one to skip, and a group opened right here inherits that.
    if (_ignorableNext && token.kind != Token::Kind::ControlWord) {
        _ignorableNext = false;
        group().destination = Destination::Skip;
    }
    // Text and hex bytes return before flushBytes(), so neighbours gather in one run. A
    // double-byte character written as \'82\'a0 would otherwise be decoded as two broken halves.
    if (token.kind == Token::Kind::Text) {
        onText(token.bytes);
        return;
    }
    if (token.kind == Token::Kind::HexByte) {
        onHexByte(token.byte);
        return;
    }
    // Any other token may change the font, the code page or the destination, so the gathered bytes
    // are decoded first, under the state they were read in.
    flushBytes();
    // The fallback text of \uN ends with its group.
    if (token.kind == Token::Kind::GroupStart || token.kind == Token::Kind::GroupEnd) {
        _unicodeSkipLeft = 0;
    } else if (_unicodeSkipLeft > 0) {
        // A control word, a symbol or a binary block counts as one character of fallback text and
        // is swallowed whole.
        --_unicodeSkipLeft;
        return;
    }
    switch (token.kind) {
    case Token::Kind::GroupStart:
        openGroup();
        break;
    case Token::Kind::GroupEnd:
        closeGroup();
        break;
    case Token::Kind::ControlWord:
        onWord(token);
        break;
    case Token::Kind::ControlSymbol:
        onSymbol(token.symbol);
        break;
    case Token::Kind::Binary:
        onBinary(token.bytes);
        break;
    default:
        break;
    }
}

void Parser::openGroup()
{
    // The group is counted but not pushed, so its closing brace must not reach closeGroup();
    // handle() sees to that through _ignoredDepth.
    if (_groups.size() >= maxGroupDepth) {
        _ignoredDepth = 1;
        return;
    }
    Group child = _groups.empty() ? Group() : group();
    // A picture's data is its own text; its subgroups only describe it.
    if (child.destination == Destination::Picture)
        child.destination = Destination::Skip;
    _groups.push_back(child);
}

void Parser::closeGroup()
{
    const qsizetype depth = static_cast<qsizetype>(_groups.size());
    if (depth == 1) {
        // The end of the file's outer group: what follows is not part of it.
        // Its state stays for the last paragraph.
        _done = true;
        return;
    }
    // Must come before the pop: finishPicture() takes the character format from the picture's own
    // group.
    if (_picture && _pictureDepth == depth)
        finishPicture();
    // A field record lives as long as the group that held \field. Its instruction and result
    // groups lie deeper, so closing those leaves it in place.
    while (!_fields.empty() && _fields.back().depth >= depth)
        _fields.pop_back();
    _groups.pop_back();
}

void Parser::onText(QByteArrayView bytes)
{
    // Fallback text is counted in bytes and may span several tokens. With one left to skip, "?x"
    // leaves "x".
    if (_unicodeSkipLeft > 0) {
        const qsizetype skipped = qMin<qsizetype>(_unicodeSkipLeft, bytes.size());
        _unicodeSkipLeft -= static_cast<int>(skipped);
        bytes = bytes.sliced(skipped);
    }
    if (bytes.isEmpty())
        return;
    switch (group().destination) {
    case Destination::Text:
    case Destination::FontTable:
    case Destination::FieldInstruction:
        _bytes.append(bytes);
        break;
    case Destination::ColorTable:
        // The colour itself comes from the words before the semicolon; other text in the table
        // means nothing.
        for (const char c : bytes) {
            if (c == ';')
                commitColor();
        }
        break;
    case Destination::Picture:
        // _picture is set whenever the destination is Picture: startPicture() sets both, and
        // subgroups are switched to Skip.
        _picture->appendHex(bytes);
        break;
    case Destination::Skip:
        break;
    }
}

void Parser::onHexByte(unsigned char byte)
{
    if (_unicodeSkipLeft > 0) {
        --_unicodeSkipLeft;
        return;
    }
    const Destination destination = group().destination;
    if (destination == Destination::Text || destination == Destination::FontTable
        || destination == Destination::FieldInstruction)
        _bytes.append(static_cast<char>(byte));
}

void Parser::onWord(const Token& token)
{
    // The reference stays valid through this method because no word opens or closes a group.
    Group& current = group();
    // A skipped group stays skipped until it closes, as no word in it can set another destination.
    if (current.destination == Destination::Skip) {
        _ignorableNext = false;
        return;
    }
    const KeywordInfo info = lookupKeyword(token.bytes);
    if (_ignorableNext) {
        _ignorableNext = false;
        // \* marks a destination that readers which do not know it skip.
        if (info.keyword != Keyword::FieldInstruction && info.keyword != Keyword::ShapePicture) {
            current.destination = Destination::Skip;
            return;
        }
    }
    if (current.destination == Destination::FontTable)
        onFontTableWord(info.keyword, token.parameter, info.value);
    if (current.destination == Destination::Picture)
        onPictureWord(info.keyword, token.parameter);

    CharState& chars = current.chars;
    ParagraphState& paragraph = current.paragraph;
    switch (info.keyword) {
    case Keyword::Ansi:
        _documentCodePage = ansiCodePage;
        break;
    case Keyword::Mac:
        _documentCodePage = 10000;
        break;
    case Keyword::Pc:
        _documentCodePage = 437;
        break;
    case Keyword::Pca:
        _documentCodePage = 850;
        break;
    case Keyword::AnsiCodePage:
        // Zero or a negative number keeps the code page already set. A valid one replaces what
        // \ansi or \mac chose before it.
        if (token.parameter > 0)
            _documentCodePage = qMin(token.parameter, maxCodePage);
        break;
    case Keyword::DefaultFont:
        _tables.setDefaultFont(index(token));
        break;
    case Keyword::UnicodeSkip:
        current.unicodeSkip = token.hasParameter ? qBound(0, token.parameter, maxUnicodeSkip) : 1;
        break;
    case Keyword::Unicode:
        if (token.hasParameter)
            emitUnicode(token.parameter);
        break;

    case Keyword::FontTable:
        current.destination = Destination::FontTable;
        // No entry is open until \fN starts one, so text and font words before it are dropped.
        _fontNameOpen = false;
        break;
    case Keyword::ColorTable:
        current.destination = Destination::ColorTable;
        _red = _green = _blue = 0;
        _colorGiven = false;
        break;
    case Keyword::Field:
        startField();
        break;
    case Keyword::FieldInstruction:
        startFieldInstruction();
        break;
    case Keyword::FieldResult:
        startFieldResult();
        break;
    case Keyword::Picture:
        startPicture();
        break;
    case Keyword::SkippedDestination:
        current.destination = Destination::Skip;
        break;

    case Keyword::Font:
        // In the font table \fN names the entry being defined, which onFontTableWord() has
        // handled; it must not change the font of the text.
        if (current.destination != Destination::FontTable)
            chars.font = index(token);
        break;
    case Keyword::Red:
        if (current.destination == Destination::ColorTable) {
            _red = qBound(0, token.parameter, 255);
            _colorGiven = true;
        }
        break;
    case Keyword::Green:
        if (current.destination == Destination::ColorTable) {
            _green = qBound(0, token.parameter, 255);
            _colorGiven = true;
        }
        break;
    case Keyword::Blue:
        if (current.destination == Destination::ColorTable) {
            _blue = qBound(0, token.parameter, 255);
            _colorGiven = true;
        }
        break;

    case Keyword::Plain: {
        // A link belongs to the field result, not to the character properties.
        const int link = chars.link;
        chars = CharState();
        chars.link = link;
        break;
    }
    case Keyword::Bold:
        chars.bold = switchedOn(token);
        break;
    case Keyword::Italic:
        chars.italic = switchedOn(token);
        break;
    case Keyword::Underline:
        chars.underline = switchedOn(token);
        break;
    case Keyword::UnderlineNone:
        chars.underline = false;
        break;
    case Keyword::Strike:
        chars.strike = switchedOn(token);
        break;
    case Keyword::FontSize:
        // \fs alone means 24 half points, or 12 points. A size of 0 leaves the font size unset in
        // the finished format.
        chars.halfPoints = token.hasParameter ? qBound(0, token.parameter, maxHalfPoints) : 24;
        break;
    case Keyword::Foreground:
        chars.foreground = index(token);
        break;
    case Keyword::Background:
        chars.background = index(token);
        break;
    case Keyword::Highlight:
        chars.highlight = index(token);
        break;

    case Keyword::Paragraph:
        endParagraph();
        break;
    case Keyword::Pard:
        paragraph = ParagraphState();
        break;
    case Keyword::AlignLeft:
        paragraph.alignment = Qt::AlignLeft;
        break;
    case Keyword::AlignRight:
        paragraph.alignment = Qt::AlignRight;
        break;
    case Keyword::AlignCenter:
        paragraph.alignment = Qt::AlignHCenter;
        break;
    case Keyword::AlignJustify:
        paragraph.alignment = Qt::AlignJustify;
        break;
    case Keyword::LeftIndent:
        paragraph.leftIndent = twips(token.parameter);
        break;
    case Keyword::RightIndent:
        paragraph.rightIndent = twips(token.parameter);
        break;
    case Keyword::FirstIndent:
        paragraph.firstIndent = twips(token.parameter);
        break;
    case Keyword::SpaceBefore:
        paragraph.spaceBefore = twips(token.parameter);
        break;
    case Keyword::SpaceAfter:
        paragraph.spaceAfter = twips(token.parameter);
        break;

    case Keyword::Character:
        // The view points at the local info, which is enough because route() copies the text
        // before it returns.
        emitText(QStringView(&info.value, 1));
        break;
    default:
        break;
    }
}

void Parser::onFontTableWord(Keyword keyword, int parameter, char16_t value)
{
    if (keyword == Keyword::Font) {
        // startFont() empties an existing entry of the same number, so a font defined twice keeps
        // the later definition.
        _fontEntry = qMax(0, parameter);
        _tables.startFont(_fontEntry);
        _fontNameOpen = true;
        return;
    }
    // There is no entry once a semicolon has ended the name or when the table was full. The
    // pointer is fetched anew for each word, and editFont() also drops cached formats that could
    // hold the old font.
    FontEntry* entry = _fontNameOpen ? _tables.editFont(_fontEntry) : nullptr;
    if (!entry)
        return;
    if (keyword == Keyword::FontCharset)
        entry->charset = parameter;
    else if (keyword == Keyword::FontCodePage)
        entry->codePage = qBound(0, parameter, maxCodePage);
    else if (keyword == Keyword::FontFamily)
        entry->styleHint = static_cast<QFont::StyleHint>(value);
}

void Parser::onPictureWord(Keyword keyword, int parameter)
{
    switch (keyword) {
    case Keyword::PngBlip:
        _picture->setKind(Picture::Kind::Png);
        break;
    case Keyword::JpegBlip:
        _picture->setKind(Picture::Kind::Jpeg);
        break;
    case Keyword::PictureGoalWidth:
        _picture->setGoalWidth(parameter);
        break;
    case Keyword::PictureGoalHeight:
        _picture->setGoalHeight(parameter);
        break;
    case Keyword::PictureScaleX:
        _picture->setScaleX(parameter);
        break;
    case Keyword::PictureScaleY:
        _picture->setScaleY(parameter);
        break;
    default:
        break;
    }
}

void Parser::onSymbol(char symbol)
{
    if (group().destination == Destination::Skip)
        return;
    switch (symbol) {
    case '*':
        // Just a note for the next token; handle() and onWord() decide what becomes of the group.
        _ignorableNext = true;
        break;
    case '\\':
        // Escaped characters count as text in field instructions too: the file's \\l reaches
        // hyperlinkTarget() as the switch \l.
        emitText(u"\\");
        break;
    case '{':
        emitText(u"{");
        break;
    case '}':
        emitText(u"}");
        break;
    case '~':
        emitText(u"\u00A0");
        break;
    case '-':
        emitText(u"\u00AD");
        break;
    case '_':
        emitText(u"\u2011");
        break;
    // A backslash before a line break means the same as \par.
    case '\n':
    case '\r':
        endParagraph();
        break;
    default:
        break;
    }
}

void Parser::onBinary(QByteArrayView bytes)
{
    if (group().destination == Destination::Picture)
        _picture->appendBinary(bytes);
}

// One record per field group; a group that repeats the word starts it afresh.
void Parser::startField()
{
    if (group().destination != Destination::Text)
        return;
    const qsizetype depth = static_cast<qsizetype>(_groups.size());
    if (!_fields.empty() && _fields.back().depth == depth)
        _fields.back() = OpenField{depth, QString(), std::nullopt};
    else
        _fields.push_back({depth, QString(), std::nullopt});
}

void Parser::startFieldInstruction()
{
    Group& current = group();
    // The instruction text collects in the innermost open field. Without a field there is nowhere
    // to keep it, so the group is skipped.
    current.destination = current.destination == Destination::Text && !_fields.empty() ? Destination::FieldInstruction
                                                                                       : Destination::Skip;
}

void Parser::startFieldResult()
{
    Group& current = group();
    if (current.destination != Destination::Text || _fields.empty())
        return;
    OpenField& field = _fields.back();
    // An empty link means "not worked out yet" and -1 means "no link to open". A second result
    // group reuses the answer unless route() has added to the instruction since.
    if (!field.link) {
        const QString href = hyperlinkTarget(field.instruction);
        field.link = href.isEmpty() ? -1 : _tables.addLink(href);
    }
    // At -1 the inherited link stays, so a page number field inside a link's text remains part of
    // that link.
    if (*field.link >= 0)
        current.chars.link = *field.link;
}

void Parser::startPicture()
{
    Group& current = group();
    // Pictures do not nest, and one inside a table or an instruction is not shown.
    if (current.destination != Destination::Text || _picture) {
        current.destination = Destination::Skip;
        return;
    }
    _picture.emplace();
    _pictureDepth = static_cast<qsizetype>(_groups.size());
    current.destination = Destination::Picture;
}

void Parser::finishPicture()
{
    // Moved out and reset before decoding, so that an early return leaves no open picture to block
    // the next one.
    const Picture picture = std::move(*_picture);
    _picture.reset();
    const QImage image = picture.decode(_pixelBudget);
    if (image.isNull())
        return;
    dropHighSurrogate();
    _writer.insertImage(image, picture.shownSize(image), group().chars);
}

void Parser::commitColor()
{
    // A semicolon without any colour word gives an invalid colour, the automatic one; "\red255;"
    // gives 255, 0, 0. The channels then start afresh, so no entry inherits from the one before.
    _tables.addColor(_colorGiven ? QColor(_red, _green, _blue) : QColor());
    _red = _green = _blue = 0;
    _colorGiven = false;
}

int Parser::codePage() const
{
    const Group& current = _groups.back();
    // A font's name is read in the character set of its own entry, other text in that of its font
    // or the default font. In either case \cpg wins over \fcharset, and the document's code page
    // comes last.
    const int font = current.destination == Destination::FontTable
        ? _fontEntry
        : (current.chars.font >= 0 ? current.chars.font : _tables.defaultFont());
    if (const FontEntry* entry = _tables.findFont(font)) {
        if (entry->codePage > 0)
            return entry->codePage;
        if (const int codePage = codePageOfCharset(entry->charset))
            return codePage;
    }
    return _documentCodePage;
}

void Parser::flushBytes()
{
    if (_bytes.isEmpty())
        return;
    _decoded.resize(0);
    _decoders.decode(codePage(), _bytes, _decoded);
    _bytes.resize(0);
    emitText(_decoded);
}

void Parser::emitText(QStringView text)
{
    // Ordinary text after a high surrogate means that its other half is not coming.
    dropHighSurrogate();
    route(text);
}

// \uN: a UTF-16 unit, negative for values above 32767, followed by fallback
// text for readers without Unicode, which is skipped.
void Parser::emitUnicode(int value)
{
    // Set before the value is looked at, so the fallback text is skipped even when the value is
    // unusable.
    _unicodeSkipLeft = group().unicodeSkip;
    if (value < 0)
        value += 65536;
    char16_t unit = value >= 0 && value <= 0xFFFF ? static_cast<char16_t>(value) : replacementCharacter;
    // The document reserves U+FFFC for its pictures.
    if (unit == objectReplacementCharacter)
        unit = replacementCharacter;
    if (QChar::isHighSurrogate(unit)) {
        // Of two high surrogates in a row the first is replaced and the second waits for its
        // partner.
        dropHighSurrogate();
        _highSurrogate = unit;
        return;
    }
    if (QChar::isLowSurrogate(unit)) {
        if (_highSurrogate == 0) {
            route(QStringView(&replacementCharacter, 1));
            return;
        }
        const char16_t pair[2] = {_highSurrogate, unit};
        _highSurrogate = 0;
        route(QStringView(pair, 2));
        return;
    }
    emitText(QStringView(&unit, 1));
}

void Parser::dropHighSurrogate()
{
    if (_highSurrogate == 0)
        return;
    // Cleared before routing, so one lost half gives one replacement character.
    _highSurrogate = 0;
    route(QStringView(&replacementCharacter, 1));
}

void Parser::route(QStringView text)
{
    Group& current = group();
    switch (current.destination) {
    case Destination::Text:
        _writer.appendText(text, current.chars);
        break;
    case Destination::FieldInstruction: {
        if (_fields.empty())
            break;
        // Longer instruction text may name another address, so the link is worked out again at the
        // next result group.
        _fields.back().link.reset();
        QString& instruction = _fields.back().instruction;
        // The instruction never exceeds the limit, so the room left is at least 0 and first() gets
        // a valid length.
        instruction.append(text.first(qMin(text.size(), maxFieldInstruction - instruction.size())));
        break;
    }
    case Destination::FontTable: {
        FontEntry* entry = _fontNameOpen ? _tables.editFont(_fontEntry) : nullptr;
        if (!entry)
            break;
        // A name may arrive in pieces, so each is appended until a semicolon. What follows it is
        // dropped until the next \fN.
        const qsizetype end = text.indexOf(u';');
        const QStringView name = end < 0 ? text : text.first(end);
        entry->name.append(name.first(qMin(name.size(), maxFontName - entry->name.size())));
        if (end >= 0)
            _fontNameOpen = false;
        break;
    }
    default:
        break;
    }
}

void Parser::endParagraph()
{
    if (group().destination != Destination::Text)
        return;
    // A lost surrogate half belongs to the paragraph that ends here, not to the next one.
    dropHighSurrogate();
    _writer.endParagraph(group().paragraph, group().chars);
}

} // namespace Launcher::Rtf
