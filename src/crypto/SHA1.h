// SHA-1 (FIPS 180-1), with HMAC (RFC 2104) and PBKDF2 (RFC 8018) over it. Used for the settings
// password: stored by earlier versions as the 40 upper-case hexadecimal digits of its digest, now
// as a salted PBKDF2-HMAC-SHA1 derivation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TSHA1 {
public:
    using Digest = std::array<std::uint8_t, 20>;

    TSHA1();
    void Reset();
    void Update(const void *data, std::size_t size);
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    // The digest of everything passed to Update; the object is reset afterwards.
    Digest Final();

    static Digest Hash(std::string_view bytes);
    // Two upper-case hex digits per byte: 40 characters.
    static std::string HexDigest(std::string_view bytes);
    static std::string ToHex(const Digest &digest);
    // HMAC-SHA1 of `message` under `key`.
    static Digest Hmac(std::string_view key, std::string_view message);
    // PBKDF2-HMAC-SHA1 of `password` with `salt`, `iterations` rounds, one 20-byte block.
    static Digest Pbkdf2(std::string_view password, std::string_view salt, std::uint32_t iterations);

private:
    void ProcessBlock(const std::uint8_t *block);

    std::array<std::uint32_t, 5> m_state{};
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes
};
