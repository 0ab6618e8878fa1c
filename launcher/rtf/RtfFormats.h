// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/rtf/RtfState.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <map>
#include <vector>

namespace Launcher::Rtf {

struct FontEntry {
    QString name;
    QFont::StyleHint styleHint = QFont::AnyStyle;
    int charset = 0;
    int codePage = 0; // from \cpgN; 0: by the character set
};

// The font, colour and link tables of one document, and the Qt formats their
// indexes stand for.
class FormatTables {
public:
    // Starts or restarts the font entry `index`; the font table's later words
    // and text fill it in through editFont (null once the table is full).
    void startFont(int index);
    FontEntry* editFont(int index);
    const FontEntry* findFont(int index) const;
    void setDefaultFont(int index) { _defaultFont = index; }
    int defaultFont() const { return _defaultFont; }

    // An invalid colour stands for the automatic colour.
    void addColor(const QColor& color);
    int addLink(const QString& href);

    QTextCharFormat charFormat(const CharState& state);
    static QTextBlockFormat blockFormat(const ParagraphState& state);

private:
    QColor color(int index) const;
    QTextCharFormat makeCharFormat(const CharState& state) const;

    std::map<int, FontEntry> _fonts;
    std::vector<QColor> _colors;
    std::vector<QString> _links;
    int _defaultFont = -1;
    QHash<CharState, QTextCharFormat> _formats;
};

} // namespace Launcher::Rtf
