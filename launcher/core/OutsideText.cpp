// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/OutsideText.h"

namespace Launcher {

namespace {

// Characters that change the direction of the text around them: a name or a
// message holding them can be shown as something it is not.
bool reordersText(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QChar shown(QChar c)
{
    if (c == u'\n' || c == u'\t')
        return c;
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
        return u'\n';
    if (c.category() == QChar::Other_Control || reordersText(c.unicode()))
        return QChar::ReplacementCharacter;
    return c;
}

} // namespace

QString outsideText(const QString& text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    qsizetype kept = normalised.size();
    if (kept > outsideTextLimit) {
        kept = outsideTextLimit;
        // A character outside the basic plane is never cut in half.
        if (normalised.at(kept - 1).isHighSurrogate())
            --kept;
    }

    QString result;
    result.reserve(kept + 48);
    for (qsizetype i = 0; i < kept; ++i)
        result += shown(normalised.at(i));
    if (kept < normalised.size())
        result += QStringLiteral(" [... %1 more characters cut]").arg(normalised.size() - kept);
    return result;
}

} // namespace Launcher
