// SPDX-License-Identifier: GPL-2.0-only
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

namespace Launcher::Testing {

SmallDisk::SmallDisk(const Sandbox& sandbox, const QByteArray& size) : _path(QFile::encodeName(sandbox.root()))
{
    _mounted = ::mount("tmpfs", _path.constData(), "tmpfs", 0, ("size=" + size).constData()) == 0;
    // The process's current directory is the root below the mount.
    if (_mounted && !QDir::setCurrent(sandbox.root()))
        qFatal("cannot enter the mounted root");
}

SmallDisk::~SmallDisk()
{
    if (!_mounted)
        return;
    QDir::setCurrent(QDir::tempPath());
    ::umount2(_path.constData(), MNT_DETACH);
}

bool SmallDisk::grow(const QByteArray& size) const
{
    return ::mount("tmpfs", _path.constData(), "tmpfs", MS_REMOUNT, ("size=" + size).constData()) == 0;
}

} // namespace Launcher::Testing
