// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Launcher {

// The compressed data is not one whole bzip2 stream within its limits.
class CorruptStream : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Of those, a stream that decompresses to more than its cap.
class StreamTooLarge : public CorruptStream {
public:
    using CorruptStream::CorruptStream;
};

// One bzip2 stream, decompressed as its pieces arrive. The stream must end
// exactly with the last byte it is given: bytes after its end, or an input
// that stops before it, make it corrupt. The output is capped, so a small
// download cannot fill the disk. Errors throw CorruptStream saying what is
// wrong (the caller adds which file); the sink's own errors pass through.
class Bzip2Decoder {
public:
    using Sink = std::function<void(const unsigned char*, std::size_t)>;

    Bzip2Decoder(std::uint64_t outputCap, Sink sink);
    ~Bzip2Decoder();
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    void feed(const unsigned char* data, std::size_t size);
    // For a stream of unknown length followed by padding: decodes until the
    // stream ends and ignores the bytes after it.
    void feedUntilEnd(const unsigned char* data, std::size_t size);
    bool ended() const { return _ended; }
    // Call after the last byte: checks that the stream ended there.
    void finish();
    // Passes on all the output the input so far makes, without asking for
    // the stream's end: after the last bit of a block, the whole block.
    void drain();
    std::uint64_t output() const { return _output; }

private:
    void emit(std::size_t produced);
    // One step of the library with no new input; the bytes it put out.
    std::size_t decompressWithoutInput();

    struct Stream;
    std::unique_ptr<Stream> _stream;
    std::uint64_t _cap;
    std::uint64_t _output = 0;
    bool _ended = false;
    Sink _sink;
};

} // namespace Launcher
