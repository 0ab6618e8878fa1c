// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfKeywords.h"

#include <QFont>

#include <string_view>
#include <unordered_map>

namespace Launcher::Rtf {

namespace {

using Table = std::unordered_map<std::string_view, KeywordInfo>;

// The hint travels in the same char16_t field that holds a character for other words.
// Parser::onFontTableWord casts it back to a StyleHint, so both casts must change together.
KeywordInfo family(QFont::StyleHint hint)
{
    return {Keyword::FontFamily, static_cast<char16_t>(hint)};
}
KeywordInfo character(char16_t c)
{
    return {Keyword::Character, c};
}

// The keys are views of string literals, which live as long as the program, so the table holds no
// copies. A key built at run time would dangle.
Table makeTable()
{
    // Several words share one meaning because the reader has no tables or pages: a row or a page
    // break ends a paragraph, and a cell ends with a tab. A row of two cells thus comes out as one
    // line of text with a tab after each cell. A word that is missing here is ignored, and after
    // \* its whole group is skipped.
    Table table{
        {"ansi", {Keyword::Ansi}},
        {"mac", {Keyword::Mac}},
        {"pc", {Keyword::Pc}},
        {"pca", {Keyword::Pca}},
        {"ansicpg", {Keyword::AnsiCodePage}},
        {"deff", {Keyword::DefaultFont}},
        {"uc", {Keyword::UnicodeSkip}},
        {"u", {Keyword::Unicode}},

        {"fonttbl", {Keyword::FontTable}},
        {"colortbl", {Keyword::ColorTable}},
        {"field", {Keyword::Field}},
        {"fldinst", {Keyword::FieldInstruction}},
        {"fldrslt", {Keyword::FieldResult}},
        {"pict", {Keyword::Picture}},
        {"shppict", {Keyword::ShapePicture}},

        {"f", {Keyword::Font}},
        {"fcharset", {Keyword::FontCharset}},
        {"cpg", {Keyword::FontCodePage}},
        {"froman", family(QFont::Serif)},
        {"fswiss", family(QFont::SansSerif)},
        {"fmodern", family(QFont::Monospace)},
        {"fscript", family(QFont::Cursive)},
        {"fdecor", family(QFont::Decorative)},
        {"fnil", family(QFont::AnyStyle)},
        {"ftech", family(QFont::AnyStyle)},
        {"fbidi", family(QFont::AnyStyle)},
        {"red", {Keyword::Red}},
        {"green", {Keyword::Green}},
        {"blue", {Keyword::Blue}},

        {"plain", {Keyword::Plain}},
        {"b", {Keyword::Bold}},
        {"i", {Keyword::Italic}},
        {"ulnone", {Keyword::UnderlineNone}},
        {"strike", {Keyword::Strike}},
        {"striked", {Keyword::Strike}},
        {"fs", {Keyword::FontSize}},
        {"cf", {Keyword::Foreground}},
        {"cb", {Keyword::Background}},
        {"highlight", {Keyword::Highlight}},

        {"par", {Keyword::Paragraph}},
        {"page", {Keyword::Paragraph}},
        {"row", {Keyword::Paragraph}},
        {"nestrow", {Keyword::Paragraph}},
        {"pard", {Keyword::Pard}},
        {"ql", {Keyword::AlignLeft}},
        {"qr", {Keyword::AlignRight}},
        {"qc", {Keyword::AlignCenter}},
        {"qj", {Keyword::AlignJustify}},
        {"li", {Keyword::LeftIndent}},
        {"ri", {Keyword::RightIndent}},
        {"fi", {Keyword::FirstIndent}},
        {"sb", {Keyword::SpaceBefore}},
        {"sa", {Keyword::SpaceAfter}},

        {"line", character(u'\u2028')},
        {"tab", character(u'\t')},
        {"cell", character(u'\t')},
        {"nestcell", character(u'\t')},
        {"lquote", character(u'\u2018')},
        {"rquote", character(u'\u2019')},
        {"ldblquote", character(u'\u201C')},
        {"rdblquote", character(u'\u201D')},
        {"emdash", character(u'\u2014')},
        {"endash", character(u'\u2013')},
        {"bullet", character(u'\u2022')},
        {"emspace", character(u'\u2003')},
        {"enspace", character(u'\u2002')},

        {"pngblip", {Keyword::PngBlip}},
        {"jpegblip", {Keyword::JpegBlip}},
        {"picwgoal", {Keyword::PictureGoalWidth}},
        {"pichgoal", {Keyword::PictureGoalHeight}},
        {"picscalex", {Keyword::PictureScaleX}},
        {"picscaley", {Keyword::PictureScaleY}},
    };
    for (const char* underline :
         {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth", "ulthd", "ulthdash",
          "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
        table.emplace(underline, KeywordInfo{Keyword::Underline});
    // Destinations whose content is not part of the shown text.
    // clang-format off
    for (const char* skipped :
         {"annotation", "atnauthor", "atnid", "author", "background", "bkmkend", "bkmkstart", "buptim", "category",
          "colorschememapping", "comment", "company", "creatim", "datastore", "do", "doccomm", "docvar", "filetbl",
          "footer", "footerf", "footerl", "footerr", "footnote", "generator", "header", "headerf", "headerl",
          "headerr", "info", "keywords", "latentstyles", "listoverridetable", "listpicture", "listtable", "mmathPr",
          "nonshppict", "objclass", "objdata", "objname", "operator", "pgdsctbl", "pn", "pntxta", "pntxtb", "printim",
          "private", "protusertbl", "revtbl", "revtim", "rsidtbl", "rxe", "stylesheet", "subject", "tc", "template",
          "themedata", "title", "txe", "userprops", "xe", "xmlnstbl"})
        table.emplace(skipped, KeywordInfo{Keyword::SkippedDestination});
    // clang-format on
    return table;
}

} // namespace

// The match is exact and case-sensitive: "par" is found, "Par" is not. The word is expected
// without its backslash and its number, as the keys have neither.
KeywordInfo lookupKeyword(QByteArrayView word)
{
    // Built on the first call and kept from then on; C++ makes this initialization happen once
    // even with several threads. Nothing changes the table afterwards.
    static const Table table = makeTable();
    // The length is passed along because a view into the file's data has no terminating zero.
    const auto found = table.find(std::string_view(word.data(), static_cast<std::size_t>(word.size())));
    // An unlisted word comes back as Keyword::Unknown with value 0, not as an error.
    return found == table.end() ? KeywordInfo() : found->second;
}

} // namespace Launcher::Rtf
