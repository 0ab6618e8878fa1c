// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/Bzip2Decoder.h"

#include <bzlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace Launcher {

namespace {

// Room for the output of one library call. A block can decompress to more than this, so emptying
// one may take several calls.
constexpr std::size_t outputBufferSize = std::size_t{256} * 1024;

std::string bzip2Error(int code)
{
    switch (code) {
    case BZ_DATA_ERROR:
        return "the compressed data is damaged";
    case BZ_DATA_ERROR_MAGIC:
        return "the data is not bzip2-compressed";
    case BZ_MEM_ERROR:
        return "not enough memory to decompress";
    default:
        return "bzip2 error " + std::to_string(code);
    }
}

} // namespace

// Defined here so that the header needs no bzlib.h. The library keeps a pointer back to its
// bz_stream and rejects another one, so the state has to stay at one address.
struct Bzip2Decoder::Stream {
    bz_stream state;
    // Left uninitialised: a small file's decoding touches only the pages it
    // writes, not the whole buffer, once per file.
    std::unique_ptr<char[]> buffer{new char[outputBufferSize]};
};

Bzip2Decoder::Bzip2Decoder(std::uint64_t outputCap, Sink sink)
    : _stream(new Stream), _cap(outputCap), _sink(std::move(sink))
{
    // The library reads the allocator pointers during init; null ones make it use malloc and free.
    std::memset(&_stream->state, 0, sizeof _stream->state);
    const int result = BZ2_bzDecompressInit(&_stream->state, 0, 0);
    if (result != BZ_OK) {
        _stream.reset();
        throw CorruptStream(bzip2Error(result));
    }
}

Bzip2Decoder::~Bzip2Decoder()
{
    if (_stream)
        BZ2_bzDecompressEnd(&_stream->state);
}

void Bzip2Decoder::emit(std::size_t produced)
{
    if (produced == 0)
        return;
    // Subtracting cannot wrap, as _output never passes _cap, while adding could with a huge cap.
    // With a cap of 100 and 90 bytes out, 20 more exceed the 10 left: it throws, and the sink gets
    // none of the 20.
    if (produced > _cap - _output)
        throw StreamTooLarge("it decompresses to more than " + std::to_string(_cap) + " bytes");
    _output += produced;
    _sink(reinterpret_cast<const unsigned char*>(_stream->buffer.get()), produced);
}

void Bzip2Decoder::feed(const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return;
    if (_ended)
        throw CorruptStream("bytes follow the end of the compressed data");
    bz_stream& state = _stream->state;
    state.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    // Pieces are at most a few MiB; the counter is 32 bits wide.
    state.avail_in = static_cast<unsigned int>(size);
    // Ends once the input is taken in, which may be before its output is all out. The remainder
    // comes with the next feed, drain or finish.
    while (state.avail_in > 0) {
        state.next_out = _stream->buffer.get();
        state.avail_out = static_cast<unsigned int>(outputBufferSize);
        const int result = BZ2_bzDecompress(&state);
        // Goes out before the result is looked at, so bytes made in the same call as an error or
        // the stream's end still reach the sink.
        emit(outputBufferSize - state.avail_out);
        if (result == BZ_STREAM_END) {
            _ended = true;
            if (state.avail_in > 0)
                throw CorruptStream("bytes follow the end of the compressed data");
            break;
        }
        if (result != BZ_OK)
            throw CorruptStream(bzip2Error(result));
    }
}

void Bzip2Decoder::feedUntilEnd(const unsigned char* data, std::size_t size)
{
    bz_stream& state = _stream->state;
    state.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    state.avail_in = static_cast<unsigned int>(size);
    // Once the stream has ended, the rest of this piece and any later piece are skipped, where
    // feed would throw.
    while (!_ended && state.avail_in > 0) {
        state.next_out = _stream->buffer.get();
        state.avail_out = static_cast<unsigned int>(outputBufferSize);
        const int result = BZ2_bzDecompress(&state);
        emit(outputBufferSize - state.avail_out);
        if (result == BZ_STREAM_END)
            _ended = true;
        else if (result != BZ_OK)
            throw CorruptStream(bzip2Error(result));
    }
}

// With no input the library can only work on what it already holds. A return of 0 without the end
// reached means that it is waiting for more bytes.
std::size_t Bzip2Decoder::decompressWithoutInput()
{
    bz_stream& state = _stream->state;
    state.next_in = nullptr;
    state.avail_in = 0;
    state.next_out = _stream->buffer.get();
    state.avail_out = static_cast<unsigned int>(outputBufferSize);
    const int result = BZ2_bzDecompress(&state);
    const std::size_t produced = outputBufferSize - state.avail_out;
    emit(produced);
    if (result == BZ_STREAM_END)
        _ended = true;
    else if (result != BZ_OK)
        throw CorruptStream(bzip2Error(result));
    return produced;
}

void Bzip2Decoder::finish()
{
    // Decompressed data may still wait inside the library for room to go.
    while (!_ended) {
        // With 600 KiB waiting, the calls give 256, 256 and 88 KiB. A call that gives nothing is
        // an error only if it did not reach the end either, since the closing step may produce no
        // output.
        if (decompressWithoutInput() == 0 && !_ended)
            throw CorruptStream("the compressed data ends early");
    }
}

void Bzip2Decoder::drain()
{
    // Unlike finish, running dry before the end is no error here; damaged data still throws.
    while (!_ended && decompressWithoutInput() > 0) {}
}

} // namespace Launcher
