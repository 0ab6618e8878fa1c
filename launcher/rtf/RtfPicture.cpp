// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfPicture.h"

#include "launcher/rtf/RtfUnits.h"

#include <QBuffer>
#include <QImageReader>

#include <array>

namespace Launcher::Rtf {

namespace {

// Gathers the bytes of one picture and turns them into an image with a display size. Hex text and
// raw bytes go into the same buffer, and decode() reads it only if the size in the image header
// fits the limits. The kind must be set before data arrives, because data for Kind::Other is
// dropped on arrival.
constexpr qreal maxShownPixels = 4096;

constexpr std::array<int, 256> hexDigits()
{
    std::array<int, 256> digits{};
    for (auto& digit : digits)
        digit = -1;
    for (int c = '0'; c <= '9'; ++c)
        digits[static_cast<std::size_t>(c)] = c - '0';
    for (int c = 'a'; c <= 'f'; ++c) {
        digits[static_cast<std::size_t>(c)] = c - 'a' + 10;
        digits[static_cast<std::size_t>(c) - 'a' + 'A'] = c - 'a' + 10;
    }
    return digits;
}

// Without a positive goal the image's own pixels count, and without a positive scale 100 percent
// does. A goal of 3000 twips at 50 percent gives 200 * 0.5 = 100 pixels.
qreal shownLength(int goalTwips, int imagePixels, int scalePercent)
{
    const qreal natural = goalTwips > 0 ? goalTwips / twipsPerPixel : imagePixels;
    const qreal scale = scalePercent > 0 ? qMin(scalePercent, 1000) / 100.0 : 1.0;
    return qBound<qreal>(1, natural * scale, maxShownPixels);
}

} // namespace

void Picture::appendHex(QByteArrayView text)
{
    if (!keepsData())
        return;
    static constexpr auto digits = hexDigits();
    for (const char c : text) {
        const int value = digits[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        // A pair of digits may be split between two calls, so the first waits in the member: '4'
        // then 'f' appends 4 * 16 + 15 = 79.
        if (_highNibble < 0) {
            _highNibble = value;
            continue;
        }
        _data.append(static_cast<char>(_highNibble * 16 + value));
        _highNibble = -1;
    }
    dropIfTooLarge();
}

void Picture::appendBinary(QByteArrayView bytes)
{
    if (!keepsData())
        return;
    _data.append(bytes);
    dropIfTooLarge();
}

void Picture::dropIfTooLarge()
{
    if (_data.size() <= maxPictureBytes)
        return;
    // The flag outlives the buffer, so later data is ignored instead of starting a new, truncated
    // picture.
    _tooLarge = true;
    _data = QByteArray();
}

QImage Picture::decode(qint64& pixelBudget) const
{
    if (!keepsData() || _data.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(_data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, _kind == Kind::Png ? "png" : "jpeg");
    // The header's size decides the allocation, so it is checked before decoding.
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || pixels > maxPicturePixels || pixels > pixelBudget)
        return QImage();
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return QImage();
    // Only a picture that decoded is charged to the budget.
    pixelBudget -= qint64(image.width()) * image.height();
    return image;
}

QSizeF Picture::shownSize(const QImage& image) const
{
    return QSizeF(shownLength(_goalWidth, image.width(), _scaleX), shownLength(_goalHeight, image.height(), _scaleY));
}

} // namespace Launcher::Rtf
