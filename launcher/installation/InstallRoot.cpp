// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/InstallRoot.h"

#include "launcher/installation/RelativePath.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace Launcher {

namespace {

// Holds the parts of InstallRoot that need no system calls of their own: absolute paths for
// messages, the names of temporary files and their resume records, and small whole-file
// operations. Both kinds of name share one base, so either can be worked out from the target's
// name, and a record's name leads back to its temporary file. The file operations are put together
// from readFile, createPart and PartFile, whose destructor removes the temporary file when a step
// throws.
const std::string partPrefix = ".";
const std::string partSuffix = ".tavren-part";
const std::string resumeSuffix = ".tavren-resume";
// A name this long and the temporary name's additions would pass the system's
// 255-byte limit: such a file gets a name made from its digest instead.
constexpr std::size_t longestPlainPartBase = 240;

// SHA-1 gives 20 bytes, so the result is 40 characters whatever the length of the text.
std::string hexDigest(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace

std::string InstallRoot::absolute(const std::string& relative) const
{
    if (relative.empty() || relative == ".")
        return _path;
    return _path == "/" ? _path + relative : _path + '/' + relative;
}

// The size test is strict: something must stand between prefix and suffix.
bool InstallRoot::isPartName(const std::string& name)
{
    return name.size() > partPrefix.size() + partSuffix.size() && name.compare(0, partPrefix.size(), partPrefix) == 0
        && name.compare(name.size() - partSuffix.size(), partSuffix.size(), partSuffix) == 0;
}

// With the longest plain name, 240 bytes, the result is 1 + 240 + 12 = 253 bytes. A digest name
// takes 1 + 40 + 12 = 53.
std::string InstallRoot::partNameFor(const std::string& name)
{
    if (name.size() > longestPlainPartBase)
        return partPrefix + hexDigest(name) + partSuffix;
    return partPrefix + name + partSuffix;
}

bool InstallRoot::isResumeName(const std::string& name)
{
    return name.size() > partPrefix.size() + resumeSuffix.size() && name.compare(0, partPrefix.size(), partPrefix) == 0
        && name.compare(name.size() - resumeSuffix.size(), resumeSuffix.size(), resumeSuffix) == 0;
}

// This suffix is two bytes longer than the other, so a 240-byte name comes to exactly 255.
std::string InstallRoot::resumeNameFor(const std::string& name)
{
    if (name.size() > longestPlainPartBase)
        return partPrefix + hexDigest(name) + resumeSuffix;
    return partPrefix + name + resumeSuffix;
}

// Expects a name that isResumeName accepts. It works for digest names too, as only the suffix is
// exchanged.
std::string InstallRoot::partNameOfResumeName(const std::string& resumeName)
{
    return resumeName.substr(0, resumeName.size() - resumeSuffix.size()) + partSuffix;
}

std::string InstallRoot::readSmallFile(const std::string& relative, std::uint64_t limit) const
{
    std::string content;
    // One allocation for a file that keeps its size while it is read.
    const Status status = this->status(relative);
    if (status.kind == Kind::File && status.size <= limit)
        content.reserve(static_cast<std::size_t>(status.size));
    // The limit is tested against the bytes that arrive, not the size seen above, because the file
    // may grow meanwhile. Exactly limit bytes still pass.
    readFile(relative, [&](const unsigned char* data, std::size_t size) {
        if (content.size() + size > limit)
            throw std::runtime_error("`" + absolute(relative) + "' is too large");
        content.append(reinterpret_cast<const char*>(data), size);
    });
    return content;
}

void InstallRoot::replaceFile(const std::string& relative, const std::string& content) const
{
    std::unique_ptr<PartFile> part = createPart(relative);
    part->write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    // The file ends up without the owner's execute bit, whatever the old one had.
    part->commit(false);
    syncDirectory(parentOf(relative));
}

std::unique_ptr<InstallRoot::PartFile> InstallRoot::copyToPart(const std::string& from, const std::string& to) const
{
    std::unique_ptr<PartFile> part = createPart(to);
    readFile(from, [&](const unsigned char* data, std::size_t size) { part->write(data, size); });
    return part;
}

} // namespace Launcher
