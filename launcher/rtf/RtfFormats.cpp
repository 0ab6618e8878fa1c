// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfFormats.h"

#include "launcher/rtf/RtfUnits.h"

#include <QGuiApplication>
#include <QPalette>

namespace Launcher::Rtf {

namespace {

// Tables of a hostile file stop growing here; later entries are dropped.
constexpr std::size_t maxTableEntries = 65536;

} // namespace

void FormatTables::startFont(int index)
{
    _formats.clear();
    if (_fonts.size() < maxTableEntries || _fonts.count(index) != 0)
        _fonts[index] = FontEntry();
}

FontEntry* FormatTables::editFont(int index)
{
    _formats.clear();
    const auto found = _fonts.find(index);
    return found == _fonts.end() ? nullptr : &found->second;
}

const FontEntry* FormatTables::findFont(int index) const
{
    const auto found = _fonts.find(index);
    return found == _fonts.end() ? nullptr : &found->second;
}

void FormatTables::addColor(const QColor& color)
{
    if (_colors.size() >= maxTableEntries)
        return;
    _formats.clear();
    _colors.push_back(color);
}

int FormatTables::addLink(const QString& href)
{
    if (!_links.empty() && _links.back() == href)
        return static_cast<int>(_links.size()) - 1;
    if (_links.size() >= maxTableEntries)
        return -1;
    _links.push_back(href);
    return static_cast<int>(_links.size()) - 1;
}

QColor FormatTables::color(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= _colors.size())
        return QColor();
    return _colors[static_cast<std::size_t>(index)];
}

QTextCharFormat FormatTables::charFormat(const CharState& state)
{
    const auto found = _formats.constFind(state);
    if (found != _formats.constEnd())
        return *found;
    if (_formats.size() >= static_cast<qsizetype>(maxTableEntries))
        _formats.clear();
    return *_formats.insert(state, makeCharFormat(state));
}

QTextCharFormat FormatTables::makeCharFormat(const CharState& state) const
{
    QTextCharFormat format;
    if (const FontEntry* entry = findFont(state.font >= 0 ? state.font : _defaultFont)) {
        const QString name = entry->name.trimmed();
        if (!name.isEmpty())
            format.setFontFamilies(QStringList{name});
        if (entry->styleHint != QFont::AnyStyle)
            format.setFontStyleHint(entry->styleHint);
    }
    if (state.halfPoints > 0)
        format.setFontPointSize(state.halfPoints / 2.0);
    if (state.bold)
        format.setFontWeight(QFont::Bold);
    if (state.italic)
        format.setFontItalic(true);
    if (state.underline)
        format.setFontUnderline(true);
    if (state.strike)
        format.setFontStrikeOut(true);

    const QColor foreground = color(state.foreground);
    if (foreground.isValid())
        format.setForeground(foreground);
    const QColor highlight = state.highlight > 0 ? color(state.highlight) : QColor();
    const QColor background = highlight.isValid() ? highlight : color(state.background);
    if (background.isValid())
        format.setBackground(background);

    if (state.link >= 0 && static_cast<std::size_t>(state.link) < _links.size()) {
        format.setAnchor(true);
        format.setAnchorHref(_links[static_cast<std::size_t>(state.link)]);
        // Marked as the HTML view marks links, unless the file chose a colour.
        format.setFontUnderline(true);
        if (!foreground.isValid())
            format.setForeground(QGuiApplication::palette().link());
    }
    return format;
}

QTextBlockFormat FormatTables::blockFormat(const ParagraphState& state)
{
    QTextBlockFormat format;
    format.setAlignment(state.alignment);
    // Margins cannot go left of the page; a first line may hang back to it.
    const qreal left = qMax(0, state.leftIndent) / twipsPerPixel;
    format.setLeftMargin(left);
    format.setRightMargin(qMax(0, state.rightIndent) / twipsPerPixel);
    const qreal firstLine = qMax(state.firstIndent / twipsPerPixel, -left);
    format.setTextIndent(firstLine);
    // A hanging first line, as of a list item, has a tab stop where the
    // following lines start, so that "1.\tText" lines up with them. Qt counts
    // tab positions from the start of the first line.
    if (firstLine < 0)
        format.setTabPositions({QTextOption::Tab(-firstLine, QTextOption::LeftTab)});
    format.setTopMargin(qMax(0, state.spaceBefore) / twipsPerPixel);
    format.setBottomMargin(qMax(0, state.spaceAfter) / twipsPerPixel);
    return format;
}

} // namespace Launcher::Rtf
