// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/process/ProcessEnd.h"

#include <cstdio>
#include <unistd.h>

namespace Launcher {

// _exit drops unwritten stdio buffers, so every output stream is flushed first.
void endProcessNow(int status)
{
    std::fflush(nullptr);
    _exit(status);
}

} // namespace Launcher
