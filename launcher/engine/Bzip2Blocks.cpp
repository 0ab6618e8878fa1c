// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/Bzip2Blocks.h"

#include "launcher/engine/Bzip2Decoder.h"

namespace Launcher {

namespace {

constexpr std::uint64_t blockMagic = 0x314159265359ull;
constexpr std::uint64_t endMagic = 0x177245385090ull;
constexpr std::uint64_t magicMask = (std::uint64_t{1} << 48) - 1;
// The end-of-stream marker and its checksum: 80 bits, then up to 7 bits of
// padding to the byte.
constexpr std::uint64_t endMarkerBits = 80;
// What is held back until the stream ends: the marker may start there.
constexpr std::uint64_t heldBack = 12;

} // namespace

void BlockStartFinder::lookFrom(std::uint64_t bit)
{
    _from = bit;
}

BlockStartFinder::Found BlockStartFinder::scan(const unsigned char* data, std::size_t size)
{
    if (!_from) {
        // Nothing is looked for: only the last bytes matter for what follows.
        const std::size_t skip = size > 8 ? size - 8 : 0;
        for (std::size_t i = skip; i < size; ++i)
            _window = (_window << 8) | data[i];
        _seen += size;
        return Found{std::nullopt, size};
    }
    for (std::size_t i = 0; i < size; ++i) {
        _window = (_window << 8) | data[i];
        ++_seen;
        // The magic numbers ending in this byte, the earliest first.
        for (int shift = 7; shift >= 0; --shift) {
            if (((_window >> shift) & magicMask) != blockMagic)
                continue;
            const std::uint64_t end = 8 * _seen - static_cast<std::uint64_t>(shift);
            if (end < 48)
                continue;
            const std::uint64_t start = end - 48;
            if (start < *_from)
                continue;
            _from.reset();
            return Found{start, i + 1};
        }
    }
    return Found{std::nullopt, size};
}

ContinuationStream::ContinuationStream(char level, std::uint64_t startBit, std::uint64_t streamSize)
    : _level(level), _startBit(startBit), _size(streamSize), _nextBit(startBit), _heldFrom(startBit / 8)
{}

unsigned char ContinuationStream::byteAt(std::uint64_t bit) const
{
    const std::size_t index = static_cast<std::size_t>(bit / 8 - _heldFrom);
    const unsigned shift = static_cast<unsigned>(bit % 8);
    if (shift == 0)
        return _held[index];
    return static_cast<unsigned char>((_held[index] << shift) | (_held[index + 1] >> (8 - shift)));
}

void ContinuationStream::emitUpTo(std::uint64_t endBit, std::vector<unsigned char>& out)
{
    if (!_headerSent) {
        out.insert(out.end(), {'B', 'Z', 'h', static_cast<unsigned char>(_level)});
        _headerSent = true;
    }
    while (_nextBit + 8 <= endBit) {
        out.push_back(byteAt(_nextBit));
        _nextBit += 8;
    }
    // What was emitted is not needed again; dropped in large steps.
    const std::uint64_t done = _nextBit / 8 - _heldFrom;
    if (done >= 65536) {
        _held.erase(_held.begin(), _held.begin() + static_cast<std::ptrdiff_t>(done));
        _heldFrom += done;
    }
}

void ContinuationStream::feed(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out)
{
    _held.insert(_held.end(), data, data + size);
    const std::uint64_t have = _heldFrom + _held.size();
    if (have > _size)
        throw CorruptStream("bytes follow the end of the compressed data");
    // A bit is emitted once the byte after it is here (a realigned byte takes
    // bits from two), and never from the last bytes, where the marker may be.
    const std::uint64_t stable = std::min(have > 0 ? have - 1 : 0, _size > heldBack ? _size - heldBack : 0);
    if (8 * stable > _nextBit)
        emitUpTo(8 * stable, out);
}

void ContinuationStream::finish(std::vector<unsigned char>& out)
{
    if (_heldFrom + _held.size() != _size)
        throw CorruptStream("the compressed data ends early");
    const auto bitsAt = [this](std::uint64_t bit) {
        std::uint64_t value = 0;
        for (int i = 0; i < 48; ++i) {
            const std::uint64_t at = bit + static_cast<std::uint64_t>(i);
            const unsigned char byte = _held[static_cast<std::size_t>(at / 8 - _heldFrom)];
            value = (value << 1) | ((byte >> (7 - at % 8)) & 1u);
        }
        return value;
    };
    for (std::uint64_t padding = 0; padding < 8; ++padding) {
        if (8 * _size < endMarkerBits + padding)
            break;
        const std::uint64_t marker = 8 * _size - endMarkerBits - padding;
        if (marker < _nextBit || marker / 8 < _heldFrom || bitsAt(marker) != endMagic)
            continue;
        emitUpTo(marker, out);
        // The last block's final bits, padded: the decoder reads no further.
        if (_nextBit < marker) {
            const unsigned bits = static_cast<unsigned>(marker - _nextBit);
            const unsigned char byte = _held[static_cast<std::size_t>(_nextBit / 8 - _heldFrom)];
            const unsigned char next = _nextBit / 8 + 1 - _heldFrom < _held.size()
                ? _held[static_cast<std::size_t>(_nextBit / 8 + 1 - _heldFrom)]
                : 0;
            const unsigned shift = static_cast<unsigned>(_nextBit % 8);
            unsigned char aligned =
                shift == 0 ? byte : static_cast<unsigned char>((byte << shift) | (next >> (8 - shift)));
            aligned = static_cast<unsigned char>(aligned & (0xFFu << (8 - bits)));
            out.push_back(aligned);
            _nextBit = marker;
        }
        return;
    }
    throw CorruptStream("the compressed data does not end as a bzip2 stream does");
}

} // namespace Launcher
