// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSizeF>

namespace Launcher::Rtf {

// The largest picture data kept, and the most pixels one picture and all
// pictures of a document may decode to. Larger pictures are left out.
constexpr qsizetype maxPictureBytes = qsizetype(16) * 1024 * 1024;
constexpr qint64 maxPicturePixels = qint64(4096) * 4096;
constexpr qint64 maxDocumentPixels = 2 * maxPicturePixels;

// One \pict group: its data, if it is of a kind the view shows, and its size.
class Picture {
public:
    enum class Kind { Other, Png, Jpeg };

    void setKind(Kind kind) { _kind = kind; }
    // Sizes in twips, scales in percent; out-of-range values are clamped.
    void setGoalWidth(int twips) { _goalWidth = twips; }
    void setGoalHeight(int twips) { _goalHeight = twips; }
    void setScaleX(int percent) { _scaleX = percent; }
    void setScaleY(int percent) { _scaleY = percent; }

    // Picture data as hex digits; anything else in the text is skipped.
    void appendHex(QByteArrayView text);
    // Picture data given raw by \binN.
    void appendBinary(QByteArrayView bytes);

    // The decoded picture, or a null image when it is of another kind, broken,
    // too large or beyond what remains of `pixelBudget`, which it uses up.
    QImage decode(qint64& pixelBudget) const;
    // The size to show `image` at, in the document's pixels.
    QSizeF shownSize(const QImage& image) const;

private:
    bool keepsData() const { return _kind != Kind::Other && !_tooLarge; }
    void dropIfTooLarge();

    Kind _kind = Kind::Other;
    QByteArray _data;
    int _highNibble = -1;
    bool _tooLarge = false;
    int _goalWidth = 0;
    int _goalHeight = 0;
    int _scaleX = 100;
    int _scaleY = 100;
};

} // namespace Launcher::Rtf
