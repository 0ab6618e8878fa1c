// SPDX-License-Identifier: GPL-2.0-only
#include "FuzzWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace Launcher::Fuzzing {

void finding(const char* what)
{
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

// Has to run before the first writeInput() with a relative path, which is resolved against the
// current directory.
void enterScratchDirectory()
{
    // Lives as long as the fuzzer; removed on a normal end.
    static QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) {
        std::fprintf(stderr, "cannot enter a scratch directory\n");
        std::exit(1);
    }
}

void writeInput(const char* path, const uint8_t* data, size_t size)
{
    const QString file = QString::fromLatin1(path);
    // Makes the missing parent directories: "q/PublicRelease/assets.ver" needs "q/PublicRelease",
    // while a bare "patch.conf" gives ".", which is already there. A failure here shows up when
    // the file is opened.
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    const auto length = static_cast<qint64>(size);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(reinterpret_cast<const char*>(data), length) != length) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(1);
    }
}

} // namespace Launcher::Fuzzing
