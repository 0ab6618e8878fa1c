// SPDX-License-Identifier: GPL-2.0-only
#include "ReleaseNumbers.h"

#include "AtomicFiles.h"
#include "PublishError.h"

#include <QFileInfo>

#include <algorithm>

namespace Publish {

namespace {

// Turns the text of a release number into an integer and keeps, for each channel, the last number
// recorded in a small text file beside the key. The constructor loads that file into _last,
// requireAbove compares a candidate with it, and take repeats the comparison, rewrites the whole
// file and then replaces the map. A check alone records nothing; only take does.
constexpr qint64 fileLimit = qint64(1024) * 1024;

} // namespace

qint64 parseReleaseNumber(const QString& text)
{
    // The empty test is needed because all_of is true for an empty range. QChar::isDigit would
    // also let digits of other scripts through.
    const bool digits =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // Refusing a leading 0 also refuses 0 itself: "7" passes, "0" and "007" do not.
    if (!digits || text.startsWith(u'0'))
        throw usageError(
            QStringLiteral("--number takes a whole number above 0, written without sign, blanks or leading zeros, "
                           "not \"%1\"")
                .arg(text));
    bool ok = false;
    // Only digits are left, so overflow is the one way to fail: 9223372036854775808 is one too
    // high.
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        throw usageError(QStringLiteral("--number %1 is above %2, the highest release number a manifest can hold")
                             .arg(text)
                             .arg(highestReleaseNumber));
    return number;
}

ReleaseNumbers::ReleaseNumbers(const QString& keyPath) : _path(keyPath + QStringLiteral(".releases"))
{
    if (!QFileInfo::exists(_path))
        return;
    const QByteArray content = readSmallFile(_path, fileLimit);
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // take ends each line with a newline, so split yields an empty last piece; an empty line
        // elsewhere is an error.
        if (lines[i].isEmpty() && i == lines.size() - 1)
            break;
        const qsizetype space = lines[i].indexOf(' ');
        bool ok = space > 0;
        const qint64 number = ok ? lines[i].left(space).toLongLong(&ok) : 0;
        // Only the first blank separates: "12 Public Release" gives 12 and "Public Release".
        const QString channel = QString::fromUtf8(lines[i].mid(space + 1));
        if (!ok || number <= 0 || channel.isEmpty() || _last.contains(channel))
            throw PublishError(QStringLiteral("%1, line %2, is not \"<number> <channel>\" of a channel not named "
                                              "before; restore the file from a backup")
                                   .arg(_path)
                                   .arg(i + 1));
        _last.insert(channel, number);
    }
}

void ReleaseNumbers::requireAbove(const QString& channel, qint64 number, bool allowJump) const
{
    if (number <= last(channel))
        throw PublishError(QStringLiteral("release %1 of \"%2\" is not above %3, the last one signed with this key "
                                          "(%4)")
                               .arg(number)
                               .arg(channel)
                               .arg(last(channel))
                               .arg(_path));
    // The number is already above a last one of at least 0, so the subtraction cannot overflow.
    // After 5, 1000005 passes and 1000006 needs the permission.
    if (!allowJump && number - last(channel) > largestPlainStep)
        throw PublishError(QStringLiteral("release %1 of \"%2\" lies %3 above %4, the last one signed with this "
                                          "key; launchers that install it never take a lower number again, so the "
                                          "channel could not go back below it. Give --allow-jump if that is meant")
                               .arg(number)
                               .arg(channel)
                               .arg(number - last(channel))
                               .arg(last(channel)));
}

void ReleaseNumbers::take(const QString& channel, qint64 number)
{
    // The step limit is waived here, so a caller that wants it kept must call requireAbove first.
    requireAbove(channel, number, true);
    QMap<QString, qint64> next = _last;
    next.insert(channel, number);
    QByteArray content;
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        content += QByteArray::number(it.value()) + ' ' + it.key().toUtf8() + '\n';
    writeAtomically(_path, content);
    // Replaced only after the write, so _last keeps its old numbers when writing throws.
    _last = next;
}

} // namespace Publish
