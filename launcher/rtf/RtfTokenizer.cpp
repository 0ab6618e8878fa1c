// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfTokenizer.h"

#include <limits>

namespace Launcher::Rtf {

namespace {

// Cuts a byte view into tokens, one per call of next(), with the position as the only cursor.
// next() looks at the first byte and passes control words and hex escapes on to their own methods.
// A \bin word leaves its byte count behind, and the following call returns that many bytes
// unparsed. At the end of the data next() returns a token of kind End.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool endsText(char c)
{
    return c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Token Tokenizer::next()
{
    Token token;
    // This comes before line ends are skipped, since binary data may itself begin with such bytes.
    if (_pendingBinary > 0) {
        token.kind = Token::Kind::Binary;
        token.bytes = _data.sliced(_position, _pendingBinary);
        _position += _pendingBinary;
        _pendingBinary = 0;
        return token;
    }
    while (_position < _data.size() && (_data[_position] == '\r' || _data[_position] == '\n'))
        ++_position;
    if (_position >= _data.size())
        return token;

    switch (_data[_position]) {
    case '{':
        ++_position;
        token.kind = Token::Kind::GroupStart;
        return token;
    case '}':
        ++_position;
        token.kind = Token::Kind::GroupEnd;
        return token;
    case '\\':
        ++_position;
        if (_position >= _data.size())
            return token;
        if (isLetter(_data[_position]))
            return controlWord();
        if (_data[_position] == '\'')
            return hexByte();
        token.kind = Token::Kind::ControlSymbol;
        token.symbol = _data[_position++];
        return token;
    default: {
        const qsizetype start = _position;
        // The first byte is known not to end text, so the token holds at least one byte and the
        // position moves on.
        while (_position < _data.size() && !endsText(_data[_position]))
            ++_position;
        token.kind = Token::Kind::Text;
        token.bytes = _data.sliced(start, _position - start);
        return token;
    }
    }
}

// At the first letter after the backslash.
Token Tokenizer::controlWord()
{
    Token token;
    token.kind = Token::Kind::ControlWord;
    const qsizetype start = _position;
    while (_position < _data.size() && isLetter(_data[_position]))
        ++_position;
    token.bytes = _data.sliced(start, _position - start);

    bool negative = false;
    // A minus belongs to the word only when a digit follows: \b-x gives the word b and then the
    // text "-x".
    if (_position + 1 < _data.size() && _data[_position] == '-' && isDigit(_data[_position + 1])) {
        negative = true;
        ++_position;
    }
    if (_position < _data.size() && isDigit(_data[_position])) {
        // Absurdly long numbers saturate instead of overflowing.
        constexpr qint64 limit = std::numeric_limits<int>::max();
        qint64 value = 0;
        while (_position < _data.size() && isDigit(_data[_position])) {
            // Growth stops at the first value above the limit, which still fits 64 bits, while the
            // remaining digits are consumed. Negative numbers therefore saturate at -2147483647.
            if (value <= limit)
                value = value * 10 + (_data[_position] - '0');
            ++_position;
        }
        if (value > limit)
            value = limit;
        token.hasParameter = true;
        token.parameter = static_cast<int>(negative ? -value : value);
    }
    // One space ends the word and is part of it; a second one is text.
    if (_position < _data.size() && _data[_position] == ' ')
        ++_position;

    // The count starts after the delimiting space, so this has to follow that step. Capping it at
    // the bytes left keeps the slice in next() within the data: \bin10 with 4 bytes left yields 4.
    if (token.bytes == "bin" && token.hasParameter && token.parameter > 0)
        _pendingBinary = qMin<qsizetype>(token.parameter, _data.size() - _position);
    return token;
}

// At the quote of \'hh. A broken escape yields the symbol '\'', which means nothing.
Token Tokenizer::hexByte()
{
    Token token;
    ++_position;
    const int high = _position < _data.size() ? hexValue(_data[_position]) : -1;
    const int low = _position + 1 < _data.size() ? hexValue(_data[_position + 1]) : -1;
    // Only the quote has been consumed here, so what follows is read as usual: \'4g gives the
    // symbol and then the text "4g".
    if (high < 0 || low < 0) {
        token.kind = Token::Kind::ControlSymbol;
        token.symbol = '\'';
        return token;
    }
    _position += 2;
    token.kind = Token::Kind::HexByte;
    token.byte = static_cast<unsigned char>(high * 16 + low);
    return token;
}

} // namespace Launcher::Rtf
