// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QHashFunctions>
#include <Qt>

#include <tuple>

namespace Launcher::Rtf {

// The character properties in force at a point of an RTF file. Indexes refer
// to the document's font, colour and link tables; -1 means none.
struct CharState {
    int font = -1;
    int halfPoints = 0; // 0: the view's own size
    int foreground = -1;
    int background = -1;
    int highlight = -1;
    int link = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;

    auto tied() const
    {
        return std::tie(font, halfPoints, foreground, background, highlight, link, bold, italic, underline, strike);
    }
    bool operator==(const CharState& other) const { return tied() == other.tied(); }
    bool operator!=(const CharState& other) const { return !(*this == other); }
};

inline size_t qHash(const CharState& state, size_t seed = 0)
{
    return qHashMulti(seed, state.font, state.halfPoints, state.foreground, state.background, state.highlight,
                      state.link, state.bold, state.italic, state.underline, state.strike);
}

// The paragraph properties in force; lengths in twips.
struct ParagraphState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;

    auto tied() const { return std::tie(alignment, leftIndent, rightIndent, firstIndent, spaceBefore, spaceAfter); }
    bool operator==(const ParagraphState& other) const { return tied() == other.tied(); }
    bool operator!=(const ParagraphState& other) const { return !(*this == other); }
};

} // namespace Launcher::Rtf
