// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfReader.h"

#include "launcher/rtf/RtfCodePages.h"
#include "launcher/rtf/RtfParser.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QTextDocument>

#include <exception>

namespace Launcher {

namespace {

// Where the RTF group starts, after an optional byte order mark and white
// space, or -1 when the data is not RTF.
qsizetype rtfStart(QByteArrayView data)
{
    qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < data.size()
           && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n'
               || data[start] == '\f' || data[start] == '\v'))
        ++start;
    return data.sliced(start).startsWith("{\\rtf") ? start : -1;
}

// Text that is not RTF: UTF-8 where it is valid, else the Windows code page
// that RTF itself defaults to.
QString plainText(const QByteArray& data)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    text.clear();
    Rtf::TextDecoders().decode(Rtf::ansiCodePage, data, text);
    return text;
}

} // namespace

void readRtf(const QByteArray& data, QTextDocument& document)
{
    const bool undoRedo = document.isUndoRedoEnabled();
    try {
        // Nothing to undo in a news view; recording it would only cost time.
        document.setUndoRedoEnabled(false);
        const qsizetype start = rtfStart(data);
        if (start >= 0) {
            Rtf::Parser(document).read(QByteArrayView(data).sliced(start));
        } else {
            // clear() also drops the pictures of an earlier document.
            document.clear();
            document.setPlainText(plainText(data));
        }
    } catch (const std::exception&) {
        // Only running out of memory gets here; the view keeps what was read.
    }
    document.setUndoRedoEnabled(undoRedo);
}

} // namespace Launcher
