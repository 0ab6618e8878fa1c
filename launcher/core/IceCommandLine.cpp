// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/IceCommandLine.h"

#include <mutex>

namespace Launcher {

namespace {
// Guards commandLine. Setter and reader both lock it, and the reader returns a copy, so no caller
// holds a reference into the shared vector.
std::mutex commandLineMutex;
std::vector<std::string> commandLine;
} // namespace

void setIceCommandLine(int argc, char** argv)
{
    std::lock_guard<std::mutex> lock(commandLineMutex);
    commandLine.assign(argv, argv + argc);
}

std::vector<std::string> iceCommandLine()
{
    std::lock_guard<std::mutex> lock(commandLineMutex);
    return commandLine;
}

} // namespace Launcher
