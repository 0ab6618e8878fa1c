// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/IceArguments.h"

namespace Launcher {

IceArguments::IceArguments(const std::vector<std::string>& arguments) : _storage(arguments)
{
    if (_storage.empty())
        _storage.emplace_back("Launcher");
    // Pointers are taken only once _storage has its final size; adding a string later could move
    // the others and leave them dangling.
    for (std::string& argument : _storage)
        _pointers.push_back(argument.data());
    // Ends argv as C expects, without being counted in _argc.
    _pointers.push_back(nullptr);
    _argc = static_cast<int>(_storage.size());
}

} // namespace Launcher
