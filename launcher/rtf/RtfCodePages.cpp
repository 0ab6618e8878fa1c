// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfCodePages.h"

#include "launcher/rtf/RtfConverters.h"

#include <algorithm>

namespace Launcher::Rtf {

namespace {

// The cast matters where char is signed: byte 0xE9 would compare as negative and pass for ASCII.
// No bytes at all count as ASCII.
bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// Charset 204, for example, gives 1251, so the font's byte 0xC0 is read as a Cyrillic letter and
// not as an accented Latin one.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// Converters is complete only in this file, so the constructor and the destructor, which
// unique_ptr needs to delete it, are defined here.
TextDecoders::TextDecoders() : _converters(new Converters) {}

TextDecoders::~TextDecoders() = default;

void TextDecoders::decode(int codePage, QByteArrayView bytes, QString& text)
{
    // Every supported code page agrees with ASCII, which is most of any file.
    if (isAscii(bytes)) {
        // Latin-1 maps bytes below 0x80 to themselves, so no converter is looked up or made for
        // them.
        text.append(QLatin1StringView(bytes.data(), bytes.size()));
        return;
    }
    _converters->append(codePage, bytes, text);
}

} // namespace Launcher::Rtf
