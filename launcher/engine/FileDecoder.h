// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/engine/Bzip2Blocks.h"
#include "launcher/engine/Bzip2Decoder.h"
#include "launcher/engine/Digest.h"
#include "launcher/engine/FileList.h"
#include "launcher/engine/ResumeRecord.h"
#include "launcher/installation/InstallRoot.h"

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Launcher {

class ContentAdmission;

// A download whose content is not what the list says: damaged or a different
// file. Worth one more try, unlike a failure of the disk.
class ContentMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a large file's download outlives the run: every `spacing` compressed
// bytes, at the next block of the stream, what was decompressed is made
// durable and a record says where to go on from. A run that starts `from`
// such a point keeps the bytes before it and fetches only the rest.
struct Resumable {
    std::uint64_t spacing = 0;
    std::optional<ResumePoint> from;
};

// One file of the server's list on its way into the installation: its
// compressed bytes are decompressed into a temporary file beside the target
// as they arrive, hashed as they go, and the file is renamed over the target
// only once its checksum (and the publisher's admission, when the run has
// one) checked out. Until then the target keeps its old content. A resumable
// file's temporary file stays when the run ends early, unless its content
// proved wrong.
class FileDecoder {
public:
    FileDecoder(const InstallRoot& root, const FileEntry& entry, const ContentAdmission* admission,
                std::uint64_t outputCap, const Resumable* resumable = nullptr);
    ~FileDecoder();
    FileDecoder(const FileDecoder&) = delete;
    FileDecoder& operator=(const FileDecoder&) = delete;

    // Throws ContentMismatch for damaged data, std::runtime_error when the
    // disk fails or the data decompresses past the size the publisher's
    // release lists (the decoder stops there).
    void feed(const unsigned char* data, std::size_t size);
    // After the last byte: checks the content and renames it into place.
    void place();
    // After the last byte: checks the content and hands over the temporary
    // file, complete, to be made durable and renamed with others.
    std::unique_ptr<InstallRoot::PartFile> complete();

private:
    void write(const unsigned char* data, std::size_t size);
    // Gives the decoder the bytes of its stream, stopping at block starts
    // that are due for a resume point.
    void decode(const unsigned char* data, std::size_t size);
    void saveResumePointAt(std::uint64_t blockStart);
    // Waits until the last resume point is on disk; throws what failed.
    void waitForSaving();

    const InstallRoot& _root;
    const FileEntry& _entry;
    const ContentAdmission* _admission;
    std::optional<std::uint64_t> _releasedSize;
    std::unique_ptr<InstallRoot::PartFile> _part;
    Digest _sha1;
    std::optional<Digest> _sha256;
    std::uint64_t _decodedBefore = 0; // kept from an earlier run
    Bzip2Decoder _bzip2;
    // Resuming: where the decoder's stream is in the server's stream.
    std::uint64_t _spacing = 0;
    std::optional<ContinuationStream> _continuation;
    std::vector<unsigned char> _realigned;
    std::uint64_t _originBit = 0;
    std::uint64_t _decoderIn = 0;
    char _level = 0;
    BlockStartFinder _blocks;
    // The last resume point, made durable beside the decoding: the worker
    // goes on while the disk takes the bytes.
    std::future<void> _saving;
    bool _kept = false; // a record on disk stands for the temporary file
    bool _wrong = false; // the content proved wrong: nothing of it is kept
};

// A size-0 entry: an empty file, whose checksum is that of its path.
void placeEmptyFile(const InstallRoot& root, const FileEntry& entry, const ContentAdmission* admission, bool keepMode);

} // namespace Launcher
