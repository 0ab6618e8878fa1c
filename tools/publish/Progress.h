// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdio>

namespace Publish {

// What the publisher sees while a release is made. On a terminal, a long step
// shows one line that is rewritten in place: files and bytes done and the time
// left. Anywhere else (a log, a pipe) each step is one line when it starts.
class Progress {
public:
    // Null: says nothing, for steps too small to mention.
    explicit Progress(std::FILE* out = stdout);

    // A step without counting.
    void step(const QString& line);

    // A counted step over `files` files of `bytes` bytes in all; done() may
    // be called from any thread, show() from the one that started the step.
    void start(const QString& what, qint64 files, qint64 bytes);
    void done(qint64 files, qint64 bytes)
    {
        _filesDone += files;
        _bytesDone += bytes;
    }
    // Rewrites the line on a terminal, at most a few times a second.
    void show();
    void finish();

    bool onTerminal() const { return _terminal; }

private:
    void write(const QString& text);

    std::FILE* _out;
    bool _terminal;
    QString _what;
    qint64 _files = 0;
    qint64 _bytes = 0;
    std::atomic<qint64> _filesDone{0};
    std::atomic<qint64> _bytesDone{0};
    QElapsedTimer _started;
    qint64 _shownAt = -1;
    int _shownWidth = 0;
};

// "1.5 GiB", "12.0 MiB", "512 bytes".
QString byteCount(qint64 bytes);
// "1 file", "12 files".
QString fileCount(qint64 files);
// "1 h 5 min", "3 min 20 s", "12 s".
QString duration(qint64 seconds);

} // namespace Publish
