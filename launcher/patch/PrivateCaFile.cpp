// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/PrivateCaFile.h"

#include <QDir>

namespace Launcher {

bool PrivateCaFile::write(const std::string& pem)
{
    _file.setFileTemplate(QDir::temp().filePath(QStringLiteral("tavren-ca-XXXXXX.pem")));
    if (!_file.open())
        return false;
    const auto size = static_cast<qint64>(pem.size());
    // Success needs both the full byte count and a flush, since bytes that are only buffered can
    // still fail on their way to disk.
    const bool written = _file.write(pem.data(), size) == size && _file.flush();
    _file.close();
    return written;
}

} // namespace Launcher
