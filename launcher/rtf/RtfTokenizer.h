// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArrayView>

namespace Launcher::Rtf {

// One lexical element of an RTF stream.
struct Token {
    enum class Kind { End, GroupStart, GroupEnd, ControlWord, ControlSymbol, HexByte, Text, Binary };

    Kind kind = Kind::End;
    // ControlWord: the letters of the word; Text and Binary: the bytes.
    QByteArrayView bytes;
    // ControlWord: the numeric parameter, clamped to the int range.
    int parameter = 0;
    bool hasParameter = false;
    // ControlSymbol: the character after the backslash.
    char symbol = 0;
    // HexByte: the value of a \'hh escape.
    unsigned char byte = 0;
};

// Splits RTF bytes into tokens in one forward pass. Line ends between tokens
// carry no meaning in RTF and are dropped; the data of \binN is handed out as
// one Binary token.
class Tokenizer {
public:
    explicit Tokenizer(QByteArrayView data) : _data(data) {}

    Token next();

private:
    Token controlWord();
    Token hexByte();

    QByteArrayView _data;
    qsizetype _position = 0;
    qsizetype _pendingBinary = 0;
};

} // namespace Launcher::Rtf
