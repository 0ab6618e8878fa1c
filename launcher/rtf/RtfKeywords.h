// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArrayView>

namespace Launcher::Rtf {

// The control words the reader acts on. Words not listed are ignored.
enum class Keyword {
    Unknown,
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    UnicodeSkip,
    Unicode,
    // destinations
    FontTable,
    ColorTable,
    Field,
    FieldInstruction,
    FieldResult,
    Picture,
    ShapePicture,
    SkippedDestination,
    // font and colour tables
    Font,
    FontCharset,
    FontCodePage,
    FontFamily,
    Red,
    Green,
    Blue,
    // character properties
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    FontSize,
    Foreground,
    Background,
    Highlight,
    // paragraphs
    Paragraph,
    Pard,
    AlignLeft,
    AlignRight,
    AlignCenter,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    // characters: \line, \tab, quotes, dashes, ...
    Character,
    // pictures
    PngBlip,
    JpegBlip,
    PictureGoalWidth,
    PictureGoalHeight,
    PictureScaleX,
    PictureScaleY,
};

struct KeywordInfo {
    Keyword keyword = Keyword::Unknown;
    // Character: the character; FontFamily: the QFont::StyleHint.
    char16_t value = 0;
};

KeywordInfo lookupKeyword(QByteArrayView word);

} // namespace Launcher::Rtf
