// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QMap>
#include <QString>

namespace Publish {

// The highest release number a manifest can hold, and so the tool signs.
inline constexpr qint64 highestReleaseNumber = 9223372036854775807LL; // 2^63 - 1

// How far above a channel's last number the next may lie without --allow-jump:
// launchers never take a lower number than the highest they installed, so a
// mistyped number, once released, would hold the channel there.
inline constexpr qint64 largestPlainStep = 1000000;

// A release number as the manifest writes it: a decimal above 0 without sign,
// blanks or leading zeros, at most highestReleaseNumber. Throws a usage error.
qint64 parseReleaseNumber(const QString& text);

// The last release number signed for each channel with one key, kept in the
// file "<private key>.releases" beside the key: one line "<number> <channel>"
// per channel. A number is taken before its manifest is signed, so no number
// is ever signed twice, even when a later step of that release fails.
class ReleaseNumbers {
public:
    // Reads the file of the key; none means nothing was signed with it yet.
    // Throws PublishError when the file exists but cannot be read exactly: a
    // file that lost its numbers must not start them again at 1.
    explicit ReleaseNumbers(const QString& keyPath);

    // 0 when nothing was signed for the channel.
    qint64 last(const QString& channel) const { return _last.value(channel, 0); }

    // Throws PublishError when the number is not above the channel's last, or
    // lies more than largestPlainStep above it and the jump was not allowed.
    void requireAbove(const QString& channel, qint64 number, bool allowJump) const;

    // Records the number as the channel's last, or throws PublishError when it
    // is not above the last one or the file cannot be written.
    void take(const QString& channel, qint64 number);

    const QString& path() const { return _path; }

private:
    QString _path;
    QMap<QString, qint64> _last;
};

} // namespace Publish
