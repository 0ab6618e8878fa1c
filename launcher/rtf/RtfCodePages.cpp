// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfCodePages.h"

#include <QByteArray>

#include <algorithm>

namespace Launcher::Rtf {

namespace {

// A converter gives up on code pages beyond these; a file naming thousands of
// made-up ones must not make thousands of converters.
constexpr std::size_t maxDecoders = 32;

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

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

void TextDecoders::decode(int codePage, QByteArrayView bytes, QString& text)
{
    // Every supported code page agrees with ASCII, which is most of any file.
    if (isAscii(bytes)) {
        text.append(QLatin1StringView(bytes.data(), bytes.size()));
        return;
    }
    text.append(decoderFor(codePage)(bytes));
}

QStringDecoder& TextDecoders::decoderFor(int codePage)
{
    const auto found = _decoders.find(codePage);
    if (found != _decoders.end())
        return found->second;
    if (_decoders.size() >= maxDecoders && codePage != ansiCodePage)
        return decoderFor(ansiCodePage);
    // Stateless: a character cut in two by malformed input must not swallow
    // the text that follows it.
    constexpr auto stateless = QStringDecoder::Flag::Stateless;
    QStringDecoder decoder(("windows-" + QByteArray::number(codePage)).constData(), stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder("windows-1252", stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1, stateless);
    return _decoders.emplace(codePage, std::move(decoder)).first->second;
}

} // namespace Launcher::Rtf
