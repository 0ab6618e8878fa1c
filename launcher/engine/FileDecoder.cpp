// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/FileDecoder.h"

#include "launcher/engine/EntryCheck.h"
#include "launcher/installation/ContentAdmission.h"

#include <array>
#include <cstring>

namespace Launcher {

namespace {

void checkContent(const FileEntry& entry, const std::string& sha1, const ContentAdmission* admission,
                  std::uint64_t size, std::optional<Digest>& sha256)
{
    if (sha1.size() != entry.checksum.size() || std::memcmp(sha1.data(), entry.checksum.data(), sha1.size()) != 0)
        throw ContentMismatch("The download of `" + printablePath(entry.path)
                              + "' does not match the server's checksum.");
    if (!admission)
        return;
    const std::string digest = sha256->finish();
    std::array<unsigned char, 32> bytes{};
    std::memcpy(bytes.data(), digest.data(), std::min(digest.size(), bytes.size()));
    if (!admission->admits(entry.path, size, bytes))
        throw std::runtime_error("The content of `" + printablePath(entry.path)
                                 + "' is not the one the publisher released.");
}

} // namespace

namespace {

std::optional<std::uint64_t> releasedSize(const ContentAdmission* admission, const std::string& path)
{
    return admission ? admission->listedSize(path) : std::nullopt;
}

} // namespace

FileDecoder::FileDecoder(const InstallRoot& root, const FileEntry& entry, const ContentAdmission* admission,
                         std::uint64_t outputCap)
    : _entry(entry),
      _admission(admission),
      _releasedSize(releasedSize(admission, entry.path)),
      _part(root.createPart(entry.path)),
      _sha1(Digest::sha1()),
      _bzip2(_releasedSize.value_or(outputCap),
             [this](const unsigned char* data, std::size_t size) { write(data, size); })
{
    _sha1.update(entry.path);
    if (admission)
        _sha256.emplace(Digest::sha256());
}

FileDecoder::~FileDecoder()
{
    discard();
}

void FileDecoder::write(const unsigned char* data, std::size_t size)
{
    _sha1.update(data, size);
    if (_sha256)
        _sha256->update(data, size);
    _part->write(data, size);
}

void FileDecoder::feed(const unsigned char* data, std::size_t size)
{
    try {
        _bzip2.feed(data, size);
    } catch (const StreamTooLarge& error) {
        if (!_releasedSize)
            throw ContentMismatch("The download of `" + printablePath(_entry.path) + "' is damaged: " + error.what()
                                  + ".");
        // The publisher's size is the file's: no second download can be right.
        throw std::runtime_error("The download of `" + printablePath(_entry.path) + "' decompresses to more than the "
                                 + std::to_string(*_releasedSize) + " bytes the publisher's release lists.");
    } catch (const CorruptStream& error) {
        throw ContentMismatch("The download of `" + printablePath(_entry.path) + "' is damaged: " + error.what() + ".");
    }
}

void FileDecoder::place()
{
    complete()->commit(_entry.executable);
}

std::unique_ptr<InstallRoot::PartFile> FileDecoder::complete()
{
    try {
        _bzip2.finish();
    } catch (const CorruptStream& error) {
        throw ContentMismatch("The download of `" + printablePath(_entry.path) + "' is damaged: " + error.what() + ".");
    }
    checkContent(_entry, _sha1.finish(), _admission, _bzip2.output(), _sha256);
    return std::move(_part);
}

void FileDecoder::discard() noexcept
{
    if (_part)
        _part->discard();
}

void placeEmptyFile(const InstallRoot& root, const FileEntry& entry, const ContentAdmission* admission, bool keepMode)
{
    std::optional<Digest> sha256;
    if (admission)
        sha256.emplace(Digest::sha256());
    Digest sha1 = Digest::sha1();
    sha1.update(entry.path);
    checkContent(entry, sha1.finish(), admission, 0, sha256);
    std::unique_ptr<InstallRoot::PartFile> part = root.createPart(entry.path);
    // An empty file never gets its executable bit, as the stock client leaves
    // it; an emptied one keeps the mode it had unless removal is on.
    if (keepMode)
        part->commitKeepingMode();
    else
        part->commit(false);
}

} // namespace Launcher
