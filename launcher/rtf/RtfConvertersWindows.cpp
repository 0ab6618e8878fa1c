// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfConverters.h"

#include <windows.h>

#include <climits>

namespace Launcher::Rtf {

namespace {

bool appendDecoded(UINT codePage, QByteArrayView bytes, QString& text)
{
    if (bytes.size() > INT_MAX)
        return false;
    const int size = static_cast<int>(bytes.size());
    // No flags: bytes the code page does not map become its default
    // character rather than failing the whole run of text.
    const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    const qsizetype start = text.size();
    text.resize(start + length);
    static_assert(sizeof(wchar_t) == sizeof(QChar), "UTF-16 on Windows");
    if (::MultiByteToWideChar(codePage, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(text.data() + start), length)
        != length) {
        text.resize(start);
        return false;
    }
    return true;
}

} // namespace

void TextDecoders::Converters::append(int codePage, QByteArrayView bytes, QString& text)
{
    const UINT page = codePage > 0 && ::IsValidCodePage(static_cast<UINT>(codePage)) ? static_cast<UINT>(codePage)
                                                                                     : UINT{ansiCodePage};
    if (!appendDecoded(page, bytes, text))
        text.append(QString::fromLatin1(bytes.data(), bytes.size()));
}

} // namespace Launcher::Rtf
