// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/fileops/FileCompare.h"

#include "launcher/core/PlatformError.h"
#include "launcher/core/StatusLog.h"
#include "launcher/installation/ReadOnlyFile.h"

#include <cstring>
#include <memory>

namespace Launcher {

namespace {

// Large enough that the system calls cost nothing next to the copying, small
// enough that both blocks stay in the processor's cache for the comparison.
constexpr std::size_t blockSize = std::size_t(256) * 1024;

bool sameContents(const QString& file1, const QString& file2)
{
    const QString where = QStringLiteral("FileCompare");
    ReadOnlyFile first(file1, where);
    ReadOnlyFile second(file2, where);
    if (first.size() != second.size())
        return false;

    first.adviseSequential();
    second.adviseSequential();
    const std::unique_ptr<char[]> block1(new char[blockSize]);
    const std::unique_ptr<char[]> block2(new char[blockSize]);
    for (;;) {
        // Reading on to the end of both, rather than trusting the lengths, also
        // tells apart a file that changes while it is compared.
        const std::size_t count1 = first.read(block1.get(), blockSize);
        const std::size_t count2 = second.read(block2.get(), blockSize);
        if (count1 != count2 || std::memcmp(block1.get(), block2.get(), count1) != 0)
            return false;
        if (count1 == 0)
            return true;
    }
}

} // namespace

bool FileCompare(StatusLog& log, const QString& file1, const QString& file2)
{
    if (file1 == file2)
        return true;

    QStringList failure;
    try {
        return sameContents(file1, file2);
    } catch (const std::exception& error) {
        // Both files are closed by now; only the report is left.
        failure = describeWithCauses(error);
    }
    for (const QString& line : failure)
        log.addLine(line);
    log.addLine(QStringLiteral("Warning: fileCompare(") + file1 + QStringLiteral(", ") + file2
                + QStringLiteral(") failed"));
    return false;
}

} // namespace Launcher
