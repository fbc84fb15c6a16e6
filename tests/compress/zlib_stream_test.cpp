// The zlib stream against zlib's own one-call functions: status and output for whole, truncated,
// corrupt, capped and empty streams, fed at once and in small pieces.
#include "compress/ZlibStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Compressible but not trivial: 200000 bytes of a repeating pattern with a slow drift.
std::string sample()
{
    std::string data;
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>((i * 7 + i / 1000) % 251);
    return data;
}

// zlib's reference compression of the data.
std::string reference(const std::string &data, int level)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
                        static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

const char *name(compression::InflateStatus status)
{
    switch (status) {
    case compression::InflateStatus::Complete:
        return "Complete";
    case compression::InflateStatus::Truncated:
        return "Truncated";
    case compression::InflateStatus::Corrupt:
        return "Corrupt";
    case compression::InflateStatus::TooLarge:
        return "TooLarge";
    }
    return "?";
}

} // namespace

TEST(ZlibInflate, StatusAndOutputPerKindOfStream)
{
    using compression::InflateStatus;
    const std::string plain = sample();
    const std::string packed = reference(plain, 9);
    std::string damaged = packed;
    for (std::size_t i = 40; i < 60; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    // A valid stream header that asks for a preset dictionary nobody gives.
    const std::string needsDictionary("\x78\xBB\x00\x00\x00\x01", 6);

    struct Case {
        const char *what;
        std::string input;
        std::size_t cap;
        InflateStatus status;
        std::string expected; // the whole output; for Truncated a prefix of `plain` is checked instead
    } cases[] = {
        {"whole stream", packed, compression::kUnlimited, InflateStatus::Complete, plain},
        {"bytes after the end are ignored", packed + "trailing", compression::kUnlimited, InflateStatus::Complete,
         plain},
        {"output exactly at the cap", packed, plain.size(), InflateStatus::Complete, plain},
        {"output one byte over the cap", packed, plain.size() - 1, InflateStatus::TooLarge, ""},
        {"tiny cap", packed, 10, InflateStatus::TooLarge, ""},
        {"truncated in the middle", packed.substr(0, packed.size() / 2), compression::kUnlimited,
         InflateStatus::Truncated, ""},
        {"truncated before the checksum", packed.substr(0, packed.size() - 4), compression::kUnlimited,
         InflateStatus::Truncated, ""},
        {"empty input", "", compression::kUnlimited, InflateStatus::Truncated, ""},
        {"header only", packed.substr(0, 2), compression::kUnlimited, InflateStatus::Truncated, ""},
        {"not zlib at all", "not zlib data", compression::kUnlimited, InflateStatus::Corrupt, ""},
        {"damaged data", damaged, compression::kUnlimited, InflateStatus::Corrupt, ""},
        {"preset dictionary", needsDictionary, compression::kUnlimited, InflateStatus::Corrupt, ""},
    };
    for (const auto &c : cases) {
        const compression::InflateResult result = compression::Inflate(c.input, c.cap);
        EXPECT_STREQ(name(result.Status), name(c.status)) << c.what;
        if (c.status == InflateStatus::Truncated) {
            // What was decoded is handed over, and it is the true beginning of the data.
            EXPECT_LE(result.Data.size(), plain.size()) << c.what;
            EXPECT_EQ(result.Data, plain.substr(0, result.Data.size())) << c.what;
        } else if (c.status != InflateStatus::Corrupt) {
            EXPECT_TRUE(result.Data == c.expected) << c.what << ": " << result.Data.size() << " bytes";
        }
    }
    // Cut before the checksum, all data is there; cut in the middle, a good part of it.
    EXPECT_EQ(compression::Inflate(packed.substr(0, packed.size() - 4), compression::kUnlimited).Data, plain);
    EXPECT_GT(compression::Inflate(packed.substr(0, packed.size() / 2), compression::kUnlimited).Data.size(),
              plain.size() / 4);
}

TEST(ZlibInflate, PiecewiseFeedingGivesTheSameBytesAndStatus)
{
    using compression::InflateStatus;
    const std::string plain = sample();
    const std::string packed = reference(plain, 6);
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), packed.size()}) {
        compression::Inflater inflater;
        std::string out;
        std::vector<InflateStatus> seen;
        for (std::size_t at = 0; at < packed.size(); at += piece)
            seen.push_back(inflater.Feed(
                packed.data() + at, std::min(piece, packed.size() - at),
                [&out](const std::uint8_t *d, std::size_t n) { out.append(reinterpret_cast<const char *>(d), n); }));
        EXPECT_TRUE(out == plain) << "pieces of " << piece;
        EXPECT_EQ(inflater.TotalOut(), plain.size());
        EXPECT_EQ(seen.back(), InflateStatus::Complete);
        // Every status before the last piece says that more input is needed.
        for (std::size_t i = 0; i + 1 < seen.size(); ++i)
            ASSERT_EQ(seen[i], InflateStatus::Truncated) << "pieces of " << piece << ", piece " << i;
        // Input after the end changes nothing.
        EXPECT_EQ(inflater.Feed("more", 4, [&out](const std::uint8_t *, std::size_t) { out += '!'; }),
                  InflateStatus::Complete);
        EXPECT_TRUE(out == plain);
    }
}

TEST(ZlibInflate, CapIsCheckedBeforeTheSinkSeesTheBytes)
{
    // A decompression bomb: 16 MiB of zeros packed into some 16 KiB.
    const std::string bomb = reference(std::string(16u << 20, '\0'), 9);
    ASSERT_LT(bomb.size(), 100000u);
    compression::Inflater inflater(1u << 20);
    std::size_t delivered = 0;
    EXPECT_EQ(
        inflater.Feed(bomb.data(), bomb.size(), [&delivered](const std::uint8_t *, std::size_t n) { delivered += n; }),
        compression::InflateStatus::TooLarge);
    EXPECT_LE(delivered, std::size_t(1) << 20);
    EXPECT_EQ(inflater.TotalOut(), delivered);
    // Once failed, it stays failed.
    EXPECT_EQ(
        inflater.Feed(bomb.data(), bomb.size(), [&delivered](const std::uint8_t *, std::size_t n) { delivered += n; }),
        compression::InflateStatus::TooLarge);
}

TEST(ZlibDeflate, MatchesZlibAndRoundTrips)
{
    const std::string plain = sample();
    struct Case {
        const char *what;
        std::string data;
        int level;
    } cases[] = {
        {"level 9", plain, 9}, {"level 1", plain, 1}, {"stored", plain, 0},
        {"empty", "", 9},      {"one byte", "x", 9},  {"incompressible", reference(plain, 9), 9},
    };
    for (const auto &c : cases) {
        const compression::DeflateResult packed = compression::Deflate(c.data, c.level);
        ASSERT_EQ(packed.Status, compression::DeflateStatus::Ok) << c.what;
        if (c.level > 0) {
            EXPECT_TRUE(packed.Data == reference(c.data, c.level)) << c.what;
        } else {
            // Stored blocks are cut where the 64 KB output pieces end: the bytes are kept as they
            // are, behind the zlib header and a 5-byte header per block of at most 65535 bytes.
            EXPECT_EQ(packed.Data.size(), 2 + c.data.size() + 4 + 5 * ((c.data.size() + 65530) / 65531)) << c.what;
        }
        const compression::InflateResult back = compression::Inflate(packed.Data, c.data.size());
        EXPECT_EQ(back.Status, compression::InflateStatus::Complete) << c.what;
        EXPECT_TRUE(back.Data == c.data) << c.what;
    }
    EXPECT_EQ(compression::Deflate("x", 42).Status, compression::DeflateStatus::InitFailed);
}

TEST(ZlibDeflate, StreamingGivesTheSameBytesHoweverTheInputIsCut)
{
    // Cut into pieces of 1, 7 and 65537 bytes (zero-length feeds between them), the stream at levels
    // 1 to 9 is zlib's one-call result byte for byte; at every level it inflates back to the input
    // and reaches the sink in pieces no larger than 64 KB.
    std::string plain = sample();
    std::mt19937 random(3);
    std::string noise(300000, '\0');
    for (char &c : noise)
        c = static_cast<char>(random());
    struct Case {
        const char *what;
        const std::string *data;
        int level;
    } cases[] = {{"level 1", &plain, 1}, {"level 9", &plain, 9}, {"noise stored", &noise, 0}, {"noise", &noise, 6}};
    for (const auto &c : cases)
        for (std::size_t pieceSize : {std::size_t(1), std::size_t(7), std::size_t(65537)}) {
            std::string out;
            std::size_t largest = 0, calls = 0;
            compression::Deflater deflater(c.level, [&](const std::uint8_t *bytes, std::size_t n) {
                out.append(reinterpret_cast<const char *>(bytes), n);
                largest = std::max(largest, n);
                ++calls;
            });
            const std::string &data = *c.data;
            for (std::size_t at = 0; at < data.size(); at += pieceSize) {
                ASSERT_EQ(deflater.Feed(data.data() + at, std::min(pieceSize, data.size() - at)),
                          compression::DeflateStatus::Ok);
                ASSERT_EQ(deflater.Feed(nullptr, 0), compression::DeflateStatus::Ok);
            }
            ASSERT_EQ(deflater.Finish(), compression::DeflateStatus::Ok) << c.what;
            if (c.level > 0) {
                EXPECT_TRUE(out == reference(data, c.level)) << c.what << " in pieces of " << pieceSize;
                EXPECT_TRUE(out == compression::Deflate(data, c.level).Data) << c.what << " in pieces of " << pieceSize;
            }
            const compression::InflateResult back = compression::Inflate(out, data.size());
            EXPECT_EQ(back.Status, compression::InflateStatus::Complete) << c.what;
            EXPECT_TRUE(back.Data == data) << c.what << " in pieces of " << pieceSize;
            EXPECT_EQ(deflater.TotalOut(), out.size());
            EXPECT_LE(largest, std::size_t(65536));
            if (out.size() > 65536) {
                EXPECT_GT(calls, 1u) << "output held back instead of handed over as produced";
            }
            EXPECT_THROW(deflater.Feed("x", 1), std::logic_error) << "input after the end";
        }
}

TEST(ZlibDeflate, StreamingStatusForBadLevelAndEmptyInput)
{
    std::string out;
    compression::Deflater bad(
        42, [&out](const std::uint8_t *b, std::size_t n) { out.append(reinterpret_cast<const char *>(b), n); });
    EXPECT_EQ(bad.Status(), compression::DeflateStatus::InitFailed);
    EXPECT_EQ(bad.Feed("abc", 3), compression::DeflateStatus::InitFailed);
    EXPECT_EQ(bad.Finish(), compression::DeflateStatus::InitFailed);
    EXPECT_TRUE(out.empty());

    compression::Deflater empty(
        9, [&out](const std::uint8_t *b, std::size_t n) { out.append(reinterpret_cast<const char *>(b), n); });
    EXPECT_EQ(empty.Finish(), compression::DeflateStatus::Ok);
    EXPECT_TRUE(out == reference("", 9));
    EXPECT_EQ(compression::Inflate(out, 10).Status, compression::InflateStatus::Complete);
}
