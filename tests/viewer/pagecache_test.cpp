// The page-cache compression format: hand-made blocks byte by byte, round trips, and every fault
// of damaged data (this program also runs under the sanitizers).
#include "pdf/cache/PageCompression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using namespace pagecache;

namespace {

// Bytes from a fixed generator: no 4-byte group repeats in the lengths used here, so the
// compressor finds no match in them.
Bytes Noise(std::size_t n, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto &v : b)
        v = static_cast<std::uint8_t>(gen());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Slice(const Bytes &b, std::size_t from, std::size_t n)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

Bytes Decompressed(const Bytes &data, std::size_t size)
{
    Bytes out(size);
    const std::size_t written = Decompress(data, out);
    EXPECT_EQ(written, size);
    return out;
}

std::string DecompressError(const Bytes &data, std::size_t outSize)
{
    Bytes out(outSize);
    try {
        Decompress(data, out);
    } catch (const ECompressionError &e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(PageCompression, HashOfTheNextFourBytes)
{
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    const std::uint32_t v = 0x04030201u;
    EXPECT_EQ(Hash4(bytes), (v ^ (v >> 21)) & 0x3FF);
    EXPECT_EQ(CompressBound(6400), 6400u + 100u + 16u);
}

// Literal runs: the count in the control byte up to 30, with an extra byte from 31 to 286, and
// longer runs split into 286-byte blocks.
TEST(PageCompression, LiteralCounts)
{
    const Bytes noise = Noise(700);
    struct Case {
        std::size_t length;
        Bytes expected;
    } cases[] = {
        {0, {}},
        {1, Cat({{0x01}, Slice(noise, 0, 1)})},
        {30, Cat({{0x1E}, Slice(noise, 0, 30)})},
        {31, Cat({{0x1F, 0x00}, Slice(noise, 0, 31)})},
        {32, Cat({{0x1F, 0x01}, Slice(noise, 0, 32)})},
        {286, Cat({{0x1F, 0xFF}, Slice(noise, 0, 286)})},
        {287, Cat({{0x1F, 0xFF}, Slice(noise, 0, 286), {0x01}, Slice(noise, 286, 1)})},
        {600, Cat({{0x1F, 0xFF},
                   Slice(noise, 0, 286),
                   {0x1F, 0xFF},
                   Slice(noise, 286, 286),
                   {0x1C},
                   Slice(noise, 572, 28)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("literals " + std::to_string(c.length));
        const Bytes input = Slice(noise, 0, c.length);
        EXPECT_EQ(Compress(input), c.expected);
        EXPECT_EQ(Decompressed(c.expected, c.length), input);
    }
}

// Match lengths 4..18 in the word's top four bits, 19..274 through the extra byte; a match longer
// than its distance copies what it has just written.
TEST(PageCompression, MatchLengths)
{
    const Bytes eight = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    struct Case {
        std::size_t matchLength;
        Bytes tail; // what follows the 8 literals in the compressed data
    } cases[] = {
        {4, {0x07, 0x00}},
        {5, {0x07, 0x10}},
        {18, {0x07, 0xE0}},
        {19, {0x07, 0xF0, 0x00}},
        {20, {0x07, 0xF0, 0x01}},
        {274, {0x07, 0xF0, 0xFF}},
        {275, {0x07, 0xF0, 0xFF, 0x01, 'C'}}, // the longest match, then one literal in a new block
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("match length " + std::to_string(c.matchLength));
        Bytes input;
        for (std::size_t i = 0; i < 8 + c.matchLength; ++i)
            input.push_back(eight[i % 8]);
        const Bytes expected = Cat({{0x28}, eight, c.tail});
        EXPECT_EQ(Compress(input), expected);
        EXPECT_EQ(Decompressed(expected, input.size()), input);
    }
}

// "WXYZ", 4092 zero bytes, "WXYZ": a distance-1 run of 274, thirteen runs at distance 274, one of
// 255, and the final group found 4096 bytes back; seven matches at most per block.
TEST(PageCompression, OverlappingRunsAndTheLongestDistance)
{
    Bytes input = {'W', 'X', 'Y', 'Z'};
    input.resize(4096, 0);
    input.insert(input.end(), {'W', 'X', 'Y', 'Z'});
    const Bytes run1 = {0x00, 0xF0, 0xFF};   // distance 1, length 274
    const Bytes run274 = {0x11, 0xF1, 0xFF}; // distance 274, length 274
    Bytes expected = {0xE5, 'W', 'X', 'Y', 'Z', 0x00};
    expected.insert(expected.end(), run1.begin(), run1.end());
    for (int i = 0; i < 6; ++i)
        expected.insert(expected.end(), run274.begin(), run274.end());
    expected.push_back(0xE0);
    for (int i = 0; i < 7; ++i)
        expected.insert(expected.end(), run274.begin(), run274.end());
    expected.insert(expected.end(), {0x40, 0x11, 0xF1, 0xEC, 0xFF, 0x0F});
    EXPECT_EQ(Compress(input), expected);
    EXPECT_EQ(Decompressed(expected, input.size()), input);
}

TEST(PageCompression, DistanceLimits)
{
    // Hand-made: 4096 literals, then a match reaching back to the very first byte.
    const Bytes noise = Noise(4096, 11);
    Bytes data;
    for (std::size_t at = 0; at < 4004; at += 286) {
        data.insert(data.end(), {0x1F, 0xFF});
        data.insert(data.end(), noise.begin() + static_cast<std::ptrdiff_t>(at),
                    noise.begin() + static_cast<std::ptrdiff_t>(at + 286));
    }
    data.insert(data.end(), {0x3F, 0x3D}); // 92 literals and one match
    data.insert(data.end(), noise.begin() + 4004, noise.end());
    data.insert(data.end(), {0xFF, 0x0F}); // distance 4096, length 4
    const Bytes expected = Cat({noise, Slice(noise, 0, 4)});
    EXPECT_EQ(Decompressed(data, expected.size()), expected);

    // 4097 bytes back is out of reach: the repeated group stays literal.
    Bytes far = {'W', 'X', 'Y', 'Z'};
    far.resize(4097, 0);
    far.insert(far.end(), {'W', 'X', 'Y', 'Z'});
    const Bytes packed = Compress(far);
    EXPECT_EQ(Decompressed(packed, far.size()), far);
    const Bytes lastFour(packed.end() - 5, packed.end());
    EXPECT_EQ(lastFour, (Bytes{0x04, 'W', 'X', 'Y', 'Z'}));
}

// Page-like data (white rows with dark runs, 24-bit, rows padded to 4 bytes) and noise survive a
// round trip; noise never outgrows the compressor's bound.
TEST(PageCompression, RoundTrips)
{
    std::mt19937 gen(3);
    const int width = 301, height = 97;
    const std::size_t row = (width * 3 + 3) & ~3u;
    Bytes page(row * height, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 7 + y / 5) % 9 == 0 || gen() % 50 == 0)
                for (int c = 0; c < 3; ++c)
                    page[y * row + x * 3 + c] = static_cast<std::uint8_t>(gen() % 60);
    const Bytes packed = Compress(page);
    EXPECT_LT(packed.size(), page.size() / 2);
    EXPECT_EQ(Decompressed(packed, page.size()), page);

    for (std::size_t n : {1u, 3u, 4u, 5u, 1000u, 65536u, 300000u}) {
        SCOPED_TRACE(n);
        const Bytes noise = Noise(n, static_cast<unsigned>(n));
        const Bytes p = Compress(noise);
        EXPECT_LE(p.size(), CompressBound(n));
        EXPECT_EQ(Decompressed(p, n), noise);
    }
}

TEST(PageCompression, DamagedDataIsReported)
{
    const std::string overrun = "Page cache: compressed data overrun";
    const std::string before = "Page cache: match distance before the start of the output";
    const std::string overflow = "Page cache: output overflow";
    struct Case {
        const char *name;
        Bytes data;
        std::size_t outSize;
        std::string error;
    } cases[] = {
        {"literals cut short", {0x05, 'a', 'b'}, 16, overrun},
        {"extra count byte missing", {0x1F}, 400, overrun},
        {"match word missing", {0x21, 'a'}, 16, overrun},
        {"match word cut short", {0x21, 'a', 0x00}, 16, overrun},
        {"long length byte missing", {0x21, 'a', 0x00, 0xF0}, 400, overrun},
        {"distance before the start", {0x21, 'a', 0x01, 0x00}, 16, before},
        {"distance at the very start", {0x20, 0x00, 0x00}, 16, before},
        {"literals overflow", {0x04, 'a', 'b', 'c', 'd'}, 3, overflow},
        {"match overflows", {0x21, 'a', 0x00, 0xF0, 0x10}, 20, overflow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecompressError(c.data, c.outSize), c.error);
    }
}

// Flipping bytes of real compressed data gives a result or a clear error, never a read or write
// outside the buffers (the sanitizer build checks the latter).
TEST(PageCompression, RandomDamageNeverEscapesTheBuffers)
{
    Bytes page(4 * 1024, 0xFF);
    std::mt19937 gen(5);
    for (std::size_t i = 0; i < page.size(); i += 1 + gen() % 40)
        page[i] = static_cast<std::uint8_t>(gen());
    const Bytes packed = Compress(page);
    int errors = 0;
    for (int round = 0; round < 2000; ++round) {
        Bytes damaged = packed;
        const int flips = 1 + static_cast<int>(gen() % 4);
        for (int f = 0; f < flips; ++f)
            damaged[gen() % damaged.size()] = static_cast<std::uint8_t>(gen());
        if (round % 3 == 0)
            damaged.resize(gen() % damaged.size());
        Bytes out(page.size());
        try {
            const std::size_t n = Decompress(damaged, out);
            EXPECT_LE(n, out.size());
        } catch (const ECompressionError &) {
            ++errors;
        }
    }
    EXPECT_GT(errors, 0);
}
