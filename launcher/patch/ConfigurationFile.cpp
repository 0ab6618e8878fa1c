// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/ConfigurationFile.h"

#include <filesystem>

namespace Launcher {

namespace fs = std::filesystem;

ConfigurationFileCheck checkConfigurationFile(const std::string& path)
{
    std::error_code error;
    // Looks at the name itself, not at a link's target. This comes before the error test because a
    // missing file may set the error as well.
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found)
        return {true, {}};
    if (error)
        return {false, QString::fromStdString(error.message())};
    // Now the link is followed, so a dangling one ends here or at the regular-file test as a
    // problem, not as missing.
    const fs::file_status target = fs::status(path, error);
    if (error)
        return {false, QString::fromStdString(error.message())};
    if (!fs::is_regular_file(target))
        return {false, QStringLiteral("it is not a regular file")};
    const std::uintmax_t size = fs::file_size(path, error);
    if (error)
        return {false, QString::fromStdString(error.message())};
    // A file of exactly 1048576 bytes still passes.
    if (size > largestConfigurationFile)
        return {false, QStringLiteral("it is larger than 1 MiB")};
    return {};
}

} // namespace Launcher
