// SHA-1 (FIPS 180-1). Used for the settings password, which is stored only as the 40 upper-case
// hexadecimal digits of its digest.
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

private:
    void ProcessBlock(const std::uint8_t *block);

    std::array<std::uint32_t, 5> m_state{};
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes
};
