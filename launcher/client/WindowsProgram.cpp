// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/client/WindowsProgram.h"

#include <QFile>
#include <QtEndian>

namespace Launcher {

namespace {

constexpr qint64 peOffsetField = 0x3C;

} // namespace

bool isWindowsProgram(const QString& path)
{
    QFile program(path);
    if (!program.open(QIODevice::ReadOnly))
        return false;
    const QByteArray dosHeader = program.read(peOffsetField + 4);
    if (dosHeader.size() != peOffsetField + 4 || !dosHeader.startsWith("MZ"))
        return false;
    // Unsigned, so that no value can seek before the start of the file.
    const quint32 peOffset = qFromLittleEndian<quint32>(dosHeader.constData() + peOffsetField);
    if (!program.seek(qint64(peOffset)))
        return false;
    return program.read(4) == QByteArray("PE\0\0", 4);
}

} // namespace Launcher
