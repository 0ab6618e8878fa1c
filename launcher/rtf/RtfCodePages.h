// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <map>

namespace Launcher::Rtf {

// Windows code page of RTF's default character set, \ansi.
constexpr int ansiCodePage = 1252;

// The code page of a font's \fcharsetN, or 0 when the character set names none
// of its own (ANSI, default, symbol, unknown) and the document's code page applies.
int codePageOfCharset(int charset);

// Turns the 8-bit text of an RTF file into Unicode, one converter per code page.
// Code pages without a converter are read as Windows-1252.
class TextDecoders {
public:
    // Appends the decoded bytes to `text`.
    void decode(int codePage, QByteArrayView bytes, QString& text);

private:
    QStringDecoder& decoderFor(int codePage);

    std::map<int, QStringDecoder> _decoders;
};

} // namespace Launcher::Rtf
