// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace Launcher::Rtf {

// Windows code page of RTF's default character set, \ansi.
constexpr int ansiCodePage = 1252;

// The code page of a font's \fcharsetN, or 0 when the character set names none
// of its own (ANSI, default, symbol, unknown) and the document's code page applies.
int codePageOfCharset(int charset);

// Turns the 8-bit text of an RTF file into Unicode, one converter per code page.
// Code pages without a converter are read as Windows-1252. Every converter is
// stateless: a character cut in two by malformed input must not swallow the
// text that follows it.
class TextDecoders {
public:
    TextDecoders();
    ~TextDecoders();
    TextDecoders(const TextDecoders&) = delete;
    TextDecoders& operator=(const TextDecoders&) = delete;

    // Appends the decoded bytes to `text`.
    void decode(int codePage, QByteArrayView bytes, QString& text);

private:
    // The system's converters: Qt's on Linux, the Windows API's on Windows,
    // which has every code page RTF names without ICU in the bundle.
    class Converters;
    std::unique_ptr<Converters> _converters;
};

} // namespace Launcher::Rtf
