// SPDX-License-Identifier: GPL-2.0-only
#include "Progress.h"

#include <unistd.h>

namespace Publish {

namespace {

// Shows how far a counted step has come. start() resets the counts, done() adds to two atomic
// counters from any thread, and show() and finish() turn them into text. The other state, such as
// when the line was last drawn and how wide it was, is not locked and belongs to the thread that
// started the step.
constexpr qint64 redrawInterval = 250; // milliseconds

} // namespace

QString byteCount(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < qint64(1) << 20)
        return QStringLiteral("%1 KiB").arg(double(bytes) / 1024, 0, 'f', 1);
    if (bytes < qint64(1) << 30)
        return QStringLiteral("%1 MiB").arg(double(bytes) / double(qint64(1) << 20), 0, 'f', 1);
    return QStringLiteral("%1 GiB").arg(double(bytes) / double(qint64(1) << 30), 0, 'f', 1);
}

QString fileCount(qint64 files)
{
    return files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
}

// The smallest unit is dropped, not rounded: 3929 s is 1 h, and 329 / 60 gives 5 min.
QString duration(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

Progress::Progress(std::FILE* out) : _out(out), _terminal(out && ::isatty(::fileno(out)) == 1) {}

void Progress::write(const QString& text)
{
    if (!_out)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), _out);
    // A line without a newline would otherwise stay in the buffer, unseen.
    std::fflush(_out);
}

void Progress::step(const QString& line)
{
    write(line + u'\n');
}

void Progress::start(const QString& what, qint64 files, qint64 bytes)
{
    _what = what;
    _files = files;
    _bytes = bytes;
    _filesDone = 0;
    _bytesDone = 0;
    _started.start();
    // Negative means not drawn yet, so that the first show() is not held back by the interval.
    _shownAt = -1;
    _shownWidth = 0;
    if (!_terminal)
        step(QStringLiteral("%1: %2 (%3)").arg(what, fileCount(files), byteCount(bytes)));
    show();
}

// The time left assumes the average rate so far: after 4000 ms with 100 of 300 bytes done, 4000 *
// 200 / 100 is 8000 ms, shown as 8 s. Adding 999 rounds a started second up.
void Progress::show()
{
    if (!_terminal)
        return;
    const qint64 now = _started.elapsed();
    if (_shownAt >= 0 && now - _shownAt < redrawInterval)
        return;
    _shownAt = now;
    // Read once, so that the count shown and the time left agree while threads add to it.
    const qint64 bytesDone = _bytesDone;
    QString line = QStringLiteral("%1: %2 of %3, %4 of %5")
                       .arg(_what)
                       .arg(qint64(_filesDone))
                       .arg(fileCount(_files), byteCount(bytesDone), byteCount(_bytes));
    // The rate so far says what is left once there is a rate to speak of.
    if (bytesDone > 0 && now >= 2000)
        line += QStringLiteral(", %1 left").arg(duration((now * (_bytes - bytesDone) / bytesDone + 999) / 1000));
    // Spaces cover the tail of a longer line before it: 57 characters after 60 get three. The
    // width kept is the one without them.
    const int width = int(line.size());
    if (width < _shownWidth)
        line += QString(_shownWidth - width, u' ');
    _shownWidth = width;
    write(u'\r' + line);
}

void Progress::finish()
{
    // Adding 500 rounds to the nearest second: 1499 ms is 1 s, 1500 ms is 2 s.
    const QString summary = QStringLiteral("%1: %2, %3 in %4")
                                .arg(_what, fileCount(_filesDone), byteCount(_bytesDone))
                                .arg(duration((_started.elapsed() + 500) / 1000));
    if (_terminal) {
        QString line = u'\r' + summary;
        if (summary.size() < _shownWidth)
            line += QString(_shownWidth - summary.size(), u' ');
        write(line + u'\n');
    }
}

} // namespace Publish
