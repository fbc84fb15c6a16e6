/*
 * Checks TSHA1 against fixed digests, both through its one-shot static helpers and by feeding data
 * in uneven pieces to a single object through Update and Final. It also checks the text form of a
 * digest as forty upper-case hex digits, and the HMAC and PBKDF2 helpers built on the same hash,
 * each compared with expected hex strings.
 */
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
    // The million-'a' case runs the compression over many blocks, and the empty case checks
    // padding alone.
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
        // The step runs 1, 2 … 13 and then back to 1, so pieces cross block boundaries at varying
        // offsets; length 57 is fed as 1+2+…+10 = 55 bytes and then the last 2.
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
    // Forty characters, because a SHA-1 digest is 20 bytes at two hex digits each.
    ASSERT_EQ(hex.size(), 40u);
    for (char c : hex)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << hex;
    // UTF-8 bytes are hashed as they are.
    EXPECT_EQ(TSHA1::HexDigest("\xC3\xA9"), TSHA1::ToHex(TSHA1::Hash(std::string("\xC3\xA9"))));
    EXPECT_NE(TSHA1::HexDigest("\xC3\xA9"), TSHA1::HexDigest("e"));
}

// The published vectors: HMAC-SHA1 (RFC 2202) and PBKDF2-HMAC-SHA1 (RFC 6070).
TEST(SHA1, HmacAndPbkdf2MatchThePublishedVectors)
{
    const struct {
        std::string key, message, expected;
    } hmac[] = {
        {std::string(20, '\x0b'), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00"},
        {"Jefe", "what do ya want for nothing?", "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
    };
    for (const auto &c : hmac)
        EXPECT_EQ(TSHA1::ToHex(TSHA1::Hmac(c.key, c.message)), c.expected) << c.message;
    const struct {
        std::uint32_t rounds;
        std::string expected;
    } pbkdf2[] = {
        {1, "0C60C80F961F0E71F3A9B524AF6012062FE037A6"},
        {2, "EA6C014DC72D6F8CCD1ED92ACE1D41F0D8DE8957"},
        {4096, "4B007901B765489ABEAD49D926F721D065A429C1"},
    };
    // Each result is 20 bytes (40 hex digits), and the 4096-round case shows the full iteration
    // count is applied.
    for (const auto &c : pbkdf2)
        EXPECT_EQ(TSHA1::ToHex(TSHA1::Pbkdf2("password", "salt", c.rounds)), c.expected) << c.rounds;
}
