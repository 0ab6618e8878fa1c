// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/FileDecoder.h"

#include "launcher/engine/EntryCheck.h"
#include "launcher/installation/ContentAdmission.h"

#include <array>
#include <cstring>

namespace Launcher {

namespace {

// Turns the compressed bytes of one list entry into a file of the installation. feed() passes
// them, realigned first when an earlier run is continued, to decode(), and the decoder's output
// comes back through write(), which hashes it and fills the part file. With a spacing set,
// decode() also saves resume points along the way. complete() checks the finished content and
// hands over the part, and place() commits it as well; if neither gets that far, the destructor
// keeps or discards the part according to _kept and _wrong.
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

std::uint64_t keptBytes(const Resumable* resumable)
{
    return resumable && resumable->from ? resumable->from->decoded : 0;
}

// The header's bytes before the first block.
constexpr std::uint64_t headerBits = 32;

} // namespace

// The decoder may put out the released size, or outputCap without one, less the bytes kept from
// before: 1000 released and 400 kept leave 600. The inner min stops the unsigned subtraction from
// wrapping when more is kept than allowed; the limit is then 0. _releasedSize and _decodedBefore
// must stay declared before _bzip2, whose initialiser reads them.
FileDecoder::FileDecoder(const InstallRoot& root, const FileEntry& entry, const ContentAdmission* admission,
                         std::uint64_t outputCap, const Resumable* resumable)
    : _root(root),
      _entry(entry),
      _admission(admission),
      _releasedSize(releasedSize(admission, entry.path)),
      _sha1(Digest::sha1()),
      _decodedBefore(keptBytes(resumable)),
      _bzip2(_releasedSize.value_or(outputCap) - std::min(_decodedBefore, _releasedSize.value_or(outputCap)),
             [this](const unsigned char* data, std::size_t size) { write(data, size); })
{
    // The list's checksum covers the path followed by the content, so the path goes in before any
    // data. The SHA-256 covers the content alone.
    _sha1.update(entry.path);
    if (admission)
        _sha256.emplace(Digest::sha256());
    if (resumable)
        _spacing = resumable->spacing;
    if (!resumable || !resumable->from) {
        _part = root.createPart(entry.path);
        if (_spacing > 0)
            _blocks.lookFrom(8 * _spacing);
        return;
    }
    const ResumePoint& from = *resumable->from;
    // The kept bytes count towards the checksums as if downloaded now.
    _part = root.resumePart(entry.path, from.decoded, [this](const unsigned char* data, std::size_t size) {
        _sha1.update(data, size);
        if (_sha256)
            _sha256->update(data, size);
    });
    if (!_part)
        throw ContentMismatch("The part of `" + printablePath(entry.path) + "' kept by an earlier run is gone.");
    _kept = true;
    _level = from.level;
    _continuation.emplace(from.level, from.bit, static_cast<std::uint64_t>(entry.size));
    // In the realigned stream the block at from.bit follows a fresh 32-bit header, so this offset
    // turns decoder positions into server positions. With from.bit at 8000032 the origin is
    // 8000000, and a block found at bit 1032 is the server's bit 8001032.
    _originBit = from.bit - headerBits;
    _blocks.lookFrom(headerBits + 8 * _spacing);
}

FileDecoder::~FileDecoder()
{
    try {
        // The saving task uses _part, so it must be over before the part is kept or discarded
        // below.
        waitForSaving();
    } catch (const std::exception&) {
        // A record that did not reach the disk leaves a kept file without
        // one, which the next run removes.
    }
    // complete() has handed the part on, and its fate is no longer decided here.
    if (!_part)
        return;
    if (_kept && !_wrong) {
        _part->keep();
        return;
    }
    _part->discard();
    if (_kept)
        removeResumeState(_root, _entry.path);
}

void FileDecoder::write(const unsigned char* data, std::size_t size)
{
    _sha1.update(data, size);
    if (_sha256)
        _sha256->update(data, size);
    _part->write(data, size);
}

void FileDecoder::decode(const unsigned char* data, std::size_t size)
{
    // The fourth byte of a bzip2 stream is its level digit, as in "BZh9". It may arrive in any
    // chunk: after 2 bytes already decoded it is data[1]. A continued download has its level from
    // the resume point.
    if (_level == 0 && _decoderIn <= 3 && _decoderIn + size > 3)
        _level = static_cast<char>(data[3 - _decoderIn]);
    if (_spacing == 0) {
        _bzip2.feed(data, size);
        _decoderIn += size;
        return;
    }
    std::size_t given = 0;
    std::size_t scanned = 0;
    while (scanned < size) {
        const BlockStartFinder::Found found = _blocks.scan(data + scanned, size - scanned);
        scanned += found.consumed;
        if (!found.startBit)
            continue;
        // Every bit before the block, and no whole byte of it: the decoder
        // then has put out exactly the blocks before it.
        const std::uint64_t start = *found.startBit;
        const std::uint64_t through = (start + 7) / 8;
        // `through` rounds up to whole bytes: a block at bit 1001 needs 126 bytes, one at bit 1000
        // needs 125. The finder can report a start that lies in bytes the decoder was given in an
        // earlier call; the output is then past that block's start, so no point is saved and the
        // search goes on one spacing later.
        if (through >= _decoderIn + given) {
            _bzip2.feed(data + given, static_cast<std::size_t>(through - _decoderIn - given));
            given = static_cast<std::size_t>(through - _decoderIn);
            _bzip2.drain();
            saveResumePointAt(start);
        }
        _blocks.lookFrom(start + 8 * _spacing);
    }
    _bzip2.feed(data + given, size - given);
    _decoderIn += size;
}

void FileDecoder::saveResumePointAt(std::uint64_t blockStart)
{
    if (_level < '1' || _level > '9')
        return;
    ResumePoint point;
    point.bit = _originBit + blockStart;
    // Counted from the start of the file, not of this run, since the next run resumes the part at
    // this length.
    point.decoded = _decodedBefore + _bzip2.output();
    point.level = _level;
    // One point at a time, in order: the record never goes back.
    waitForSaving();
    // The data up to the point reaches the disk before the record does; what
    // is written meanwhile is cut off again when the next run goes on.
    _saving = std::async(std::launch::async, [this, point] {
        _part->syncData();
        saveResumePoint(_root, _entry, point);
    });
    _kept = true;
}

void FileDecoder::waitForSaving()
{
    // get() rethrows what the task threw and leaves the future invalid, so a failure is raised
    // once and later calls return at once.
    if (_saving.valid())
        _saving.get();
}

void FileDecoder::feed(const unsigned char* data, std::size_t size)
{
    try {
        if (_continuation) {
            _realigned.clear();
            _continuation->feed(data, size, _realigned);
            decode(_realigned.data(), _realigned.size());
        } else {
            decode(data, size);
        }
    } catch (const StreamTooLarge& error) {
        // Set wherever the content itself is at fault, so that the destructor discards the part
        // and its record. A disk failure leaves it false, and a part with a resume point survives
        // for the next run.
        _wrong = true;
        if (!_releasedSize)
            throw ContentMismatch("The download of `" + printablePath(_entry.path) + "' is damaged: " + error.what()
                                  + ".");
        // The publisher's size is the file's: no second download can be right.
        throw std::runtime_error("The download of `" + printablePath(_entry.path) + "' decompresses to more than the "
                                 + std::to_string(*_releasedSize) + " bytes the publisher's release lists.");
    } catch (const CorruptStream& error) {
        _wrong = true;
        throw ContentMismatch("The download of `" + printablePath(_entry.path) + "' is damaged: " + error.what() + ".");
    }
}

void FileDecoder::place()
{
    complete()->commit(_entry.executable);
    // Reached only once the commit has succeeded. complete() on its own leaves the record where it
    // is, and so does the destructor after the part was handed over.
    if (_kept)
        removeResumeState(_root, _entry.path);
}

std::unique_ptr<InstallRoot::PartFile> FileDecoder::complete()
{
    try {
        if (_continuation) {
            _realigned.clear();
            _continuation->finish(_realigned);
            // Finishing the continuation can release last bytes, which must pass through the
            // decoder before the checksums are closed below.
            _bzip2.feed(_realigned.data(), _realigned.size());
            _bzip2.drain();
        } else {
            _bzip2.finish();
        }
    } catch (const CorruptStream& error) {
        _wrong = true;
        throw ContentMismatch("The download of `" + printablePath(_entry.path) + "' is damaged: " + error.what() + ".");
    }
    try {
        checkContent(_entry, _sha1.finish(), _admission, _decodedBefore + _bzip2.output(), _sha256);
    } catch (...) {
        _wrong = true;
        throw;
    }
    // The part must not leave while the saving task still uses it. A failed save is thrown here,
    // before the caller gets the file.
    waitForSaving();
    return std::move(_part);
}

void placeEmptyFile(const InstallRoot& root, const FileEntry& entry, const ContentAdmission* admission, bool keepMode)
{
    std::optional<Digest> sha256;
    if (admission)
        sha256.emplace(Digest::sha256());
    Digest sha1 = Digest::sha1();
    sha1.update(entry.path);
    // Checked before the part is created, so a refused entry touches nothing on disk.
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
