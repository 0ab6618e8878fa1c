// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/process/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

namespace Launcher {

// _Exit need not flush stdio buffers, so every output stream is flushed first.
void endProcessNow(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace Launcher
