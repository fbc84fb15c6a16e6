/*
 * Implements SHA-1 as a streaming hash: Update gathers input into 64-byte blocks, keeping a
 * partial block in m_buffer, and ProcessBlock folds each whole block into the five-word state.
 * Final appends the padding and bit length through Update, reads the state out big-endian and
 * resets the object, so one object can hash message after message. Hash, HexDigest, Hmac and
 * Pbkdf2 are built on these calls.
 */
#include "crypto/SHA1.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

TSHA1::TSHA1() { Reset(); }

void TSHA1::Reset()
{
    // The standard's initial hash values; Reset also drops any buffered input and the byte count.
    m_state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    m_buffered = 0;
    m_length = 0;
}

void TSHA1::ProcessBlock(const std::uint8_t *block)
{
    std::uint32_t w[80];
    // Input bytes are read big-endian into the first 16 words, then expanded to 80 by the
    // rotate-and-XOR schedule.
    for (int t = 0; t < 16; ++t)
        w[t] = (std::uint32_t(block[4 * t]) << 24) | (std::uint32_t(block[4 * t + 1]) << 16) |
               (std::uint32_t(block[4 * t + 2]) << 8) | std::uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        // Four stages of 20 steps, each with its own mixing function and constant.
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void TSHA1::Update(const void *data, std::size_t size)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    m_length += size;
    // A partly filled buffer is topped up first; if the input still does not fill it, nothing is
    // processed yet.
    if (m_buffered > 0) {
        const std::size_t take = std::min(size, m_buffer.size() - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, p, take);
        m_buffered += take;
        p += take;
        size -= take;
        if (m_buffered < m_buffer.size())
            return;
        ProcessBlock(m_buffer.data());
        m_buffered = 0;
    }
    // Whole blocks are hashed straight from the input, without copying through the buffer.
    while (size >= 64) {
        ProcessBlock(p);
        p += 64;
        size -= 64;
    }
    if (size > 0) {
        std::memcpy(m_buffer.data(), p, size);
        m_buffered = size;
    }
}

TSHA1::Digest TSHA1::Final()
{
    // The bit length is taken before the padding is passed to Update, which adds to m_length.
    const std::uint64_t bits = m_length * 8;
    // Padding: 0x80, zeros up to 56 mod 64, then the message length in bits, big-endian.
    std::uint8_t pad[72] = {0x80};
    // Padding ends at 56 mod 64 so the 8 length bytes complete a block: 10 bytes buffered take 46
    // pad bytes, 60 buffered take 60 and spill into a second block. At most 64 are needed, which
    // `pad` holds.
    const std::size_t padLength = (m_buffered < 56) ? 56 - m_buffered : 120 - m_buffered;
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(pad, padLength);
    Update(lengthBytes, 8);

    Digest digest{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[static_cast<std::size_t>(4 * i + j)] =
                static_cast<std::uint8_t>(m_state[static_cast<std::size_t>(i)] >> (24 - 8 * j));
    Reset();
    return digest;
}

TSHA1::Digest TSHA1::Hash(std::string_view bytes)
{
    TSHA1 sha;
    sha.Update(bytes);
    return sha.Final();
}

std::string TSHA1::ToHex(const Digest &digest)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(40);
    for (auto b : digest) {
        // Digits are upper case, two per byte, 40 characters in all.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string TSHA1::HexDigest(std::string_view bytes) { return ToHex(Hash(bytes)); }

TSHA1::Digest TSHA1::Hmac(std::string_view key, std::string_view message)
{
    constexpr std::size_t kBlock = 64;
    std::array<std::uint8_t, kBlock> block{};
    // Keys longer than a block are hashed to 20 bytes first; every key is then zero-filled to 64
    // bytes.
    if (key.size() > kBlock) {
        const Digest hashed = Hash(key);
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, kBlock> inner{}, outer{};
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
        outer[i] = static_cast<std::uint8_t>(block[i] ^ 0x5C);
    }
    TSHA1 h;
    h.Update(inner.data(), inner.size());
    h.Update(message);
    // Final resets the object, so the same hasher serves the outer pass.
    const Digest innerDigest = h.Final();
    h.Update(outer.data(), outer.size());
    h.Update(innerDigest.data(), innerDigest.size());
    return h.Final();
}

TSHA1::Digest TSHA1::Pbkdf2(std::string_view password, std::string_view salt, std::uint32_t iterations)
{
    // The first (and only) block: U1 = HMAC(P, S || INT(1)), Ui = HMAC(P, Ui-1), T = U1 ^ ... ^ Uc.
    std::string first(salt);
    // The block index 1, as four big-endian bytes, follows the salt; only this one block is
    // derived, so the result is 20 bytes.
    first.append("\x00\x00\x00\x01", 4);
    Digest u = Hmac(password, first);
    Digest t = u;
    // An `iterations` of 0 or 1 skips the loop and returns U1 alone.
    for (std::uint32_t i = 1; i < iterations; ++i) {
        u = Hmac(password, std::string_view(reinterpret_cast<const char *>(u.data()), u.size()));
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] ^= u[k];
    }
    return t;
}
