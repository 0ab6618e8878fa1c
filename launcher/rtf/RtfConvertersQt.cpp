// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfConverters.h"

#include <QByteArray>

namespace Launcher::Rtf {

namespace {

// A converter gives up on code pages beyond these; a file naming thousands of
// made-up ones must not make thousands of converters.
constexpr std::size_t maxDecoders = 32;

} // namespace

void TextDecoders::Converters::append(int codePage, QByteArrayView bytes, QString& text)
{
    text.append(decoderFor(codePage)(bytes));
}

QStringDecoder& TextDecoders::Converters::decoderFor(int codePage)
{
    const auto found = _decoders.find(codePage);
    if (found != _decoders.end())
        return found->second;
    if (_decoders.size() >= maxDecoders && codePage != ansiCodePage)
        return decoderFor(ansiCodePage);
    constexpr auto stateless = QStringDecoder::Flag::Stateless;
    QStringDecoder decoder(("windows-" + QByteArray::number(codePage)).constData(), stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder("windows-1252", stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1, stateless);
    return _decoders.emplace(codePage, std::move(decoder)).first->second;
}

} // namespace Launcher::Rtf
