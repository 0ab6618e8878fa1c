// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfDocumentWriter.h"

#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace Launcher::Rtf {

DocumentWriter::DocumentWriter(QTextDocument& document, FormatTables& tables)
    : _document(document), _tables(tables), _cursor(&document)
{
    // One edit block that also holds the clearing: the view then sees a new
    // document, as after setHtml, and lays it out lazily, page by page, instead
    // of all at once as for a change of the old one.
    _cursor.beginEditBlock();
    _document.clear();
    _cursor.setBlockFormat(FormatTables::blockFormat(_blockParagraph));
}

DocumentWriter::~DocumentWriter()
{
    _cursor.endEditBlock();
}

void DocumentWriter::appendText(QStringView text, const CharState& chars)
{
    if (chars != _runChars) {
        flushRun();
        _runChars = chars;
    }
    _run.append(text);
}

void DocumentWriter::endParagraph(const ParagraphState& paragraph, const CharState& chars)
{
    flushRun();
    formatBlock(paragraph);
    _cursor.insertBlock(FormatTables::blockFormat(paragraph), _tables.charFormat(chars));
}

void DocumentWriter::insertImage(const QImage& image, QSizeF size, const CharState& chars)
{
    flushRun();
    const QString name = QStringLiteral("rtf-picture:%1").arg(++_pictures);
    _document.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.merge(_tables.charFormat(chars));
    format.setName(name);
    format.setWidth(size.width());
    format.setHeight(size.height());
    _cursor.insertImage(format);
}

void DocumentWriter::finish(const ParagraphState& paragraph)
{
    flushRun();
    formatBlock(paragraph);
}

void DocumentWriter::flushRun()
{
    if (_run.isEmpty())
        return;
    _cursor.insertText(_run, _tables.charFormat(_runChars));
    _run.resize(0);
}

void DocumentWriter::formatBlock(const ParagraphState& paragraph)
{
    if (paragraph != _blockParagraph) {
        _cursor.setBlockFormat(FormatTables::blockFormat(paragraph));
        _blockParagraph = paragraph;
    }
}

} // namespace Launcher::Rtf
