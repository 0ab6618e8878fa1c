// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/rtf/RtfFormats.h"
#include "launcher/rtf/RtfState.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringView>
#include <QTextCursor>

class QTextDocument;

namespace Launcher::Rtf {

// Builds the document, emptied first, from the reader's text, paragraphs and
// pictures. Text of one format is gathered and inserted in one piece; a
// paragraph takes the properties in force where it ends, as in RTF.
class DocumentWriter {
public:
    DocumentWriter(QTextDocument& document, FormatTables& tables);
    ~DocumentWriter();
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    void appendText(QStringView text, const CharState& chars);
    void endParagraph(const ParagraphState& paragraph, const CharState& chars);
    void insertImage(const QImage& image, QSizeF size, const CharState& chars);
    // Writes what is pending; the last paragraph ends with the file.
    void finish(const ParagraphState& paragraph);

private:
    void flushRun();
    void formatBlock(const ParagraphState& paragraph);

    QTextDocument& _document;
    FormatTables& _tables;
    QTextCursor _cursor;
    QString _run;
    CharState _runChars;
    ParagraphState _blockParagraph;
    int _pictures = 0;
};

} // namespace Launcher::Rtf
