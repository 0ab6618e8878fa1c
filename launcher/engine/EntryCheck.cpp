// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/EntryCheck.h"

#include "launcher/installation/RelativePath.h"

#include "launcher/installation/InstallRoot.h"

#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace Launcher {

namespace {

// Checks the entries of a file list and describes the first problem it meets as text.
// checkFileList runs entryProblem on each entry, which asks pathProblem first and then looks at
// the checksum and the root; an empty string from either means that nothing was found. Only
// checkFileList throws, and it passes the path through printablePath so that control bytes never
// reach the message.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Names the server's compressed copies and icepatch2calc's work files have;
// a scan never lists them, so a server that does is not to be believed.
bool hasIgnoredSuffix(const std::string& name)
{
    for (const char* suffix : {".bz2", ".bz2temp", ".md5", ".tot"}) {
        if (endsWith(name, suffix))
            return true;
    }
    return false;
}

} // namespace

std::string pathProblem(const std::string& path)
{
    // Has to come before the component loop, which refuses a "." component.
    if (path == ".")
        return {};
    if (path.empty())
        return "the path is empty";
    if (path.size() > longestEntryPath)
        return "the path is longer than " + std::to_string(longestEntryPath) + " bytes";
    if (path.front() == '/')
        return "the path is absolute";
    for (const char c : path) {
        // Where char is signed, byte 0xc3 of a UTF-8 name would be negative without the cast,
        // compare below 0x20 and be refused as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return "the path holds a control character";
        if (c == '\\')
            return "the path holds a backslash";
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // The last component runs to the end of the path. "a//b" yields an empty second component
        // and "a/" an empty last one, so doubled and trailing slashes are both refused.
        const std::string component =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty())
            return "the path has an empty component";
        if (component == "." || component == "..")
            return "the path has a `" + component + "' component";
        if (component.size() > longestEntryComponent)
            return "a component of the path is longer than " + std::to_string(longestEntryComponent) + " bytes";
        if (hasIgnoredSuffix(component))
            return "the path names a file the patch client ignores";
        if (InstallRoot::isPartName(component) || InstallRoot::isResumeName(component))
            return "the path names a temporary file of the launcher";
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // Compared with the whole path, so only the names directly under the root are refused:
    // "docs/IcePatch2.log" passes.
    if (path == "IcePatch2.sum" || path == "IcePatch2.log")
        return "the path names a file the patch client keeps for itself";
    return {};
}

std::string entryProblem(const FileEntry& entry)
{
    std::string problem = pathProblem(entry.path);
    if (!problem.empty())
        return problem;
    if (entry.checksum.size() != checksumSize)
        return "the checksum is not " + std::to_string(checksumSize) + " bytes long";
    if (entry.path == "." && !isDirectory(entry))
        return "the root is not a directory";
    return {};
}

void checkFileList(const FileList& list, const std::string& source)
{
    const auto refuse = [&source](const std::string& path, const std::string& problem) {
        throw std::runtime_error("The " + source + " lists an unsafe entry `" + printablePath(path) + "': " + problem
                                 + ".");
    };
    std::unordered_map<std::string, bool> directories; // path -> is a directory
    directories.reserve(list.size());
    for (const FileEntry& entry : list) {
        const std::string problem = entryProblem(entry);
        if (!problem.empty())
            refuse(entry.path, problem);
        // emplace keeps the earlier entry and reports false, so a path listed once as a file and
        // once as a directory is a duplicate too.
        if (!directories.emplace(entry.path, isDirectory(entry)).second)
            refuse(entry.path, "the path is listed twice");
    }
    // A second pass, so that a parent is found wherever it stands in the list. If "a" is listed as
    // a file, "a/b" is refused here.
    for (const FileEntry& entry : list) {
        if (entry.path == ".")
            continue;
        const auto parent = directories.find(parentOf(entry.path));
        if (parent == directories.end() || !parent->second)
            refuse(entry.path, "its parent is not a directory of the list");
    }
}

std::string printablePath(const std::string& path)
{
    std::string shown;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '\\') {
            // Four characters and the terminator: a newline becomes \x0a. The backslash is escaped
            // as well, so a path that spells out "\x0a" cannot be mistaken for one that holds the
            // byte.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace Launcher
