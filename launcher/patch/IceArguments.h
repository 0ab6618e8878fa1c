// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>
#include <vector>

namespace Launcher {

// A fresh, writable argc/argv copy of the command line for one Ice call, which
// removes the options it understands from what it is given.
class IceArguments {
public:
    explicit IceArguments(const std::vector<std::string>& arguments);
    IceArguments(const IceArguments&) = delete;
    IceArguments& operator=(const IceArguments&) = delete;

    int& argc() { return _argc; }
    char** argv() { return _pointers.data(); }

private:
    std::vector<std::string> _storage;
    std::vector<char*> _pointers;
    int _argc = 0;
};

} // namespace Launcher
