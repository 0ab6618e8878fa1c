// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/rtf/RtfCodePages.h"

#include <QByteArrayView>
#include <QString>

#include <map>

#ifndef _WIN32
#include <QStringDecoder>
#endif

namespace Launcher::Rtf {

class TextDecoders::Converters {
public:
    // Appends `bytes` of the code page, decoded, to `text`.
    void append(int codePage, QByteArrayView bytes, QString& text);

private:
#ifndef _WIN32
    QStringDecoder& decoderFor(int codePage);

    std::map<int, QStringDecoder> _decoders;
#endif
};

} // namespace Launcher::Rtf
