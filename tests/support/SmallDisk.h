// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "support/Sandbox.h"

#include <QByteArray>

namespace Launcher::Testing {

// A small tmpfs mounted over the sandbox's root while it lives: a real full
// disk. Mounting needs root, as CI has.
class SmallDisk {
public:
    SmallDisk(const Sandbox& sandbox, const QByteArray& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return _mounted; }
    bool grow(const QByteArray& size) const;

private:
    QByteArray _path;
    bool _mounted = false;
};

} // namespace Launcher::Testing
