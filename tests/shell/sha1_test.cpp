#include "crypto/SHA1.h"

#include <gtest/gtest.h>

#include <string>

// The test vectors of FIPS 180-1 (appendices A, B and C) and a few boundary lengths.
TEST(SHA1, FipsVectors)
{
    struct Case {
        std::string message;
        const char *digest;
    } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"The quick brown fox jumps over the lazy dog", "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSHA1::HexDigest(c.message), c.digest) << "length " << c.message.size();
}

TEST(SHA1, PieceByPieceEqualsAtOnce)
{
    // Lengths around the 55/56/64-byte padding boundaries, fed in uneven pieces.
    for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        std::string message;
        for (std::size_t i = 0; i < length; ++i)
            message += static_cast<char>('A' + (i * 7) % 26);
        const auto whole = TSHA1::Hash(message);
        TSHA1 sha;
        for (std::size_t pos = 0, step = 1; pos < message.size(); pos += step, step = step % 13 + 1)
            sha.Update(message.substr(pos, step));
        EXPECT_EQ(sha.Final(), whole) << "length " << length;
        // Final resets: the same object hashes the next message from scratch.
        sha.Update(message);
        EXPECT_EQ(sha.Final(), whole) << "length " << length;
    }
}

TEST(SHA1, DigestTextIsFortyUpperCaseHexDigits)
{
    const std::string hex = TSHA1::HexDigest("secret");
    ASSERT_EQ(hex.size(), 40u);
    for (char c : hex)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << hex;
    // UTF-8 bytes are hashed as they are.
    EXPECT_EQ(TSHA1::HexDigest("\xC3\xA9"), TSHA1::ToHex(TSHA1::Hash(std::string("\xC3\xA9"))));
    EXPECT_NE(TSHA1::HexDigest("\xC3\xA9"), TSHA1::HexDigest("e"));
}
