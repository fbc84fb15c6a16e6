// RC4 stream cipher: enciphers the dataset streams and serves the PDF writer's standard
// security handler. Enciphering and deciphering are the same operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class TRC4 {
public:
    // The key is 1 to 256 bytes; anything else is an internal error ("Assertion failure").
    TRC4(const std::uint8_t *key, std::size_t keyLength);
    explicit TRC4(std::string_view key);
    // The state is wiped so no key material lingers in freed memory.
    ~TRC4();
    TRC4(const TRC4 &) = delete;
    TRC4 &operator=(const TRC4 &) = delete;

    // XORs `length` bytes in place with the next bytes of the key stream.
    void Crypt(std::uint8_t *data, std::size_t length);
    // Same, copying from `source` to `target` (they may be the same buffer).
    void Crypt(const std::uint8_t *source, std::uint8_t *target, std::size_t length);

private:
    void Init(const std::uint8_t *key, std::size_t keyLength);

    std::array<std::uint8_t, 256> FState{};
    std::uint8_t FI = 0;
    std::uint8_t FJ = 0;
};
