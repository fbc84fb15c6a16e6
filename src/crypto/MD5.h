// MD5 message digest (RFC 1321), used by the PDF standard security handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TMD5 {
public:
    TMD5();
    void Update(const void *data, size_t size);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    // Finishes the digest; the object must be Reset before it is used again.
    std::array<uint8_t, 16> Final();
    void Reset();

    // The digest of one buffer, as 16 raw bytes in a string.
    static std::string Digest(std::string_view data);
    // Lower-case hexadecimal text of a digest.
    static std::string Hex(std::string_view digest);

private:
    void Transform(const uint8_t block[64]);
    uint32_t m_state[4];
    uint64_t m_length = 0; // bytes
    uint8_t m_buffer[64];
    size_t m_used = 0;
};
