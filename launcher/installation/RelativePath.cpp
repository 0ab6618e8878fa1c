// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/RelativePath.h"

namespace Launcher {

std::string parentOf(const std::string& path)
{
    // The text before the last slash: "Code/a/b.dll" gives "Code/a", and "b.dll" gives ".".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string childPath(const std::string& directory, const std::string& name)
{
    // The root is left out, so "q" stays "q" and never becomes "./q".
    return directory == "." ? name : directory + '/' + name;
}

} // namespace Launcher
