// Compression of cached page images: a small LZ77 format made for 24-bit pixel rows, fast enough
// to squeeze a page bitmap every time the viewer moves to another page.
//
// The data is a sequence of blocks. A block starts with a control byte c:
//   * c & 0x1F is the number of literal bytes; 31 means one more byte follows and the count is
//     that byte + 31 (31..286). The literals follow.
//   * c >> 5 matches (0..7) follow, each a 16-bit little-endian word w: the distance back is
//     (w & 0xFFF) + 1 (1..4096), the length (w >> 12) + 4 (4..18); when w >= 0xF000 one more byte
//     follows and the length is that byte + 19 (19..274). A match copies byte by byte from the
//     output already written, so it may overlap itself (a distance of 3 repeats a pixel).
// The compressor finds matches of at least 4 bytes through a 1024-entry hash table of the last
// position of each hashed 4-byte group (hash: (v ^ (v >> 21)) & 0x3FF, v the little-endian word).
// Runs of more than 286 literals are split into blocks of exactly 286.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace pagecache {

// Damaged compressed data; the message names the fault.
class ECompressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kHashSize = 1024;
inline constexpr std::size_t kMaxDistance = 4096;
inline constexpr std::size_t kMinMatch = 4;
inline constexpr std::size_t kMaxShortMatch = 18;
inline constexpr std::size_t kMaxMatch = 274;
inline constexpr std::size_t kMaxLiterals = 286;
inline constexpr std::size_t kMaxMatchesPerBlock = 7;

// The largest compressed size of an input of n bytes (the buffer the compressor works in).
constexpr std::size_t CompressBound(std::size_t n) { return n + n / 64 + 16; }

// The hash of the 4 bytes at p.
inline std::uint32_t Hash4(const std::uint8_t *p)
{
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return (v ^ (v >> 21)) & (kHashSize - 1);
}

std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> input);

// Decompresses into output and returns the number of bytes written (the caller compares it with
// the size it expects). Throws ECompressionError on input overrun, on a distance reaching before
// the start of the output, and on output overflow.
std::size_t Decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

} // namespace pagecache
