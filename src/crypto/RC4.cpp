/*
 * Implements RC4 with a key schedule run once in the constructor, after which the permutation
 * FState and the indices FI and FJ advance with every byte crypted. Successive Crypt calls
 * continue one key stream, so the order of calls decides which stream bytes each buffer meets. The
 * destructor zeroes the state.
 */
#include "crypto/RC4.h"

#include "base/Assert.h"

#include <utility>

TRC4::TRC4(const std::uint8_t *key, std::size_t keyLength) { Init(key, keyLength); }

TRC4::TRC4(std::string_view key) { Init(reinterpret_cast<const std::uint8_t *>(key.data()), key.size()); }

TRC4::~TRC4()
{
    // volatile keeps the compiler from dropping the wipe of memory about to be freed.
    volatile std::uint8_t *p = FState.data();
    for (std::size_t i = 0; i < FState.size(); ++i)
        p[i] = 0;
    FI = FJ = 0;
}

void TRC4::Init(const std::uint8_t *key, std::size_t keyLength)
{
    // Keys of 1 to 256 bytes are taken; any other length or a null key throws EInternalError.
    if (key == nullptr || keyLength == 0 || keyLength > 256)
        throw EInternalError("UnitRC4", "Assertion failure");
    for (int i = 0; i < 256; ++i)
        FState[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // The uint8_t cast wraps j modulo 256, and the key repeats cyclically when shorter than
        // 256 bytes.
        j = static_cast<std::uint8_t>(j + FState[i] + key[i % keyLength]);
        std::swap(FState[i], FState[j]);
    }
    FI = FJ = 0;
}

void TRC4::Crypt(std::uint8_t *data, std::size_t length) { Crypt(data, data, length); }

void TRC4::Crypt(const std::uint8_t *source, std::uint8_t *target, std::size_t length)
{
    // The indices are worked on in locals and stored back at the end, so the next call resumes the
    // stream where this one stopped.
    std::uint8_t i = FI, j = FJ;
    for (std::size_t n = 0; n < length; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + FState[i]);
        std::swap(FState[i], FState[j]);
        target[n] = source[n] ^ FState[static_cast<std::uint8_t>(FState[i] + FState[j])];
    }
    FI = i;
    FJ = j;
}
