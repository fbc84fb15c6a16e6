// Internals shared by the dataset and its index code: raw value access inside record blocks,
// the compact string buffers and the per-type key traits (order, hash, equality).
#pragma once

#include "base/Assert.h"
#include "dataset/MemDataSet.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace memds {

template <class T> inline T load(const std::uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> inline void store(std::uint8_t *p, const T &v) { std::memcpy(p, &v, sizeof v); }

// A string value is a pointer to [uint32 length in units][units...], nullptr for the empty string.
struct StrBuf {
    std::uint32_t Length;
    // units follow
};

inline void *newStrBuf(const void *units, std::size_t count, std::size_t unitSize)
{
    if (count == 0)
        return nullptr;
    if (count > 0xFFFFFFFFu)
        throw EDatasetException("String too long.");
    void *block = std::malloc(sizeof(StrBuf) + count * unitSize);
    if (block == nullptr)
        throw std::bad_alloc();
    static_cast<StrBuf *>(block)->Length = static_cast<std::uint32_t>(count);
    std::memcpy(static_cast<std::uint8_t *>(block) + sizeof(StrBuf), units, count * unitSize);
    return block;
}

inline std::string_view ansiView(const std::uint8_t *slot)
{
    auto *buf = load<StrBuf *>(slot);
    if (buf == nullptr)
        return {};
    return {reinterpret_cast<const char *>(buf) + sizeof(StrBuf), buf->Length};
}

inline std::u16string_view unicodeView(const std::uint8_t *slot)
{
    auto *buf = load<StrBuf *>(slot);
    if (buf == nullptr)
        return {};
    return {reinterpret_cast<const char16_t *>(reinterpret_cast<const std::uint8_t *>(buf) + sizeof(StrBuf)),
            buf->Length};
}

inline void freeStrSlot(std::uint8_t *slot)
{
    std::free(load<void *>(slot));
    store<void *>(slot, nullptr);
}

// The multiplicative hash of strings, UTF-16 texts and GUIDs.
inline std::uint32_t mulHash(const std::uint8_t *data, std::size_t length)
{
    constexpr std::uint32_t m = 0x5BD1E995u;
    std::uint32_t h = 0;
    auto mix = [&](std::uint32_t k) {
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = (h * m) ^ k;
    };
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4)
        mix(static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
            static_cast<std::uint32_t>(data[i + 2]) << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24);
    if (i < length) {
        std::uint32_t k = 0;
        for (std::size_t s = 0; i < length; ++i, s += 8)
            k |= static_cast<std::uint32_t>(data[i]) << s;
        mix(k);
    }
    mix(static_cast<std::uint32_t>(length));
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

inline std::uint32_t hash32(std::uint32_t x)
{
    std::uint32_t h = x ^ ((x >> 16) << 11) ^ (x >> 16);
    return h + (h >> 11);
}

inline std::uint32_t hash64(std::uint64_t v)
{
    const auto lo = static_cast<std::uint32_t>(v);
    const auto hi = static_cast<std::uint32_t>(v >> 32);
    const auto w = static_cast<std::uint32_t>(v >> 16); // the 32-bit word at byte offset 2
    std::uint32_t h = lo ^ (w << 11) ^ (lo >> 16) ^ hi;
    return h + (h >> 11);
}

template <class T> inline int cmpNum(T a, T b) { return (a > b) - (a < b); }

// Floating-point order that stays total: NaN sorts after every number and equals itself.
template <class F> inline int cmpFloat(F a, F b)
{
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    if (a == b)
        return 0;
    return std::isnan(a) ? (std::isnan(b) ? 0 : 1) : -1;
}

// GUID order: the 32-bit first part, the two 16-bit parts, then the eight bytes, all unsigned.
// TGUID keeps its bytes in text order, so that is plain byte order.
inline int cmpGUID(const TGUID &a, const TGUID &b)
{
    const int c = std::memcmp(a.bytes.data(), b.bytes.data(), 16);
    return (c > 0) - (c < 0);
}

// Index order of strings: first differing unit taken as signed, a proper prefix first.
template <class S, class Signed> inline int cmpSignedUnits(S a, S b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<Signed>(a[i]);
        const auto y = static_cast<Signed>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return cmpNum(a.size(), b.size());
}

// Key traits: Key type, how it is read from a value slot, order, hash, equality.
struct IntegerTraits {
    using Key = std::int32_t;
    static Key read(const std::uint8_t *p) { return load<Key>(p); }
    static int cmp(Key a, Key b) { return cmpNum(a, b); }
    static std::uint32_t hash(Key k) { return hash32(static_cast<std::uint32_t>(k)); }
    static bool eq(Key a, Key b) { return a == b; }
};
struct Int64Traits {
    using Key = std::int64_t;
    static Key read(const std::uint8_t *p) { return load<Key>(p); }
    static int cmp(Key a, Key b) { return cmpNum(a, b); }
    static std::uint32_t hash(Key k) { return hash64(static_cast<std::uint64_t>(k)); }
    static bool eq(Key a, Key b) { return a == b; }
};
struct SingleTraits {
    using Key = float;
    static Key read(const std::uint8_t *p) { return load<Key>(p); }
    static int cmp(Key a, Key b) { return cmpFloat(a, b); }
    static std::uint32_t hash(Key k)
    {
        std::uint32_t x;
        std::memcpy(&x, &k, 4);
        return hash32(x);
    }
    // Exact bit equality, consistent with the hash.
    static bool eq(Key a, Key b) { return std::memcmp(&a, &b, 4) == 0; }
};
struct DoubleTraits {
    using Key = double;
    static Key read(const std::uint8_t *p) { return load<Key>(p); }
    static int cmp(Key a, Key b) { return cmpFloat(a, b); }
    static std::uint32_t hash(Key k)
    {
        std::uint64_t x;
        std::memcpy(&x, &k, 8);
        return hash64(x);
    }
    static bool eq(Key a, Key b) { return std::memcmp(&a, &b, 8) == 0; }
};
struct WordTraits {
    using Key = std::uint16_t;
    static Key read(const std::uint8_t *p) { return load<Key>(p); }
    static int cmp(Key a, Key b) { return cmpNum(a, b); }
    static std::uint32_t hash(Key k) { return std::uint32_t(k) + (std::uint32_t(k) >> 11); }
    static bool eq(Key a, Key b) { return a == b; }
};
struct ByteTraits {
    using Key = std::uint8_t;
    static Key read(const std::uint8_t *p) { return *p; }
    static int cmp(Key a, Key b) { return cmpNum(a, b); }
    static std::uint32_t hash(Key k) { return k; }
    static bool eq(Key a, Key b) { return a == b; }
};
struct AnsiTraits {
    using Key = std::string_view;
    static Key read(const std::uint8_t *p) { return ansiView(p); }
    static int cmp(Key a, Key b) { return cmpSignedUnits<Key, std::int8_t>(a, b); }
    static std::uint32_t hash(Key k) { return mulHash(reinterpret_cast<const std::uint8_t *>(k.data()), k.size()); }
    static bool eq(Key a, Key b) { return a == b; }
};
struct UnicodeTraits {
    using Key = std::u16string_view;
    static Key read(const std::uint8_t *p) { return unicodeView(p); }
    static int cmp(Key a, Key b) { return cmpSignedUnits<Key, std::int16_t>(a, b); }
    static std::uint32_t hash(Key k)
    {
        // Little-endian UTF-16 bytes (the in-memory form on every platform we build for).
        return mulHash(reinterpret_cast<const std::uint8_t *>(k.data()), k.size() * 2);
    }
    static bool eq(Key a, Key b) { return a == b; }
};
struct GUIDTraits {
    using Key = TGUID;
    static Key read(const std::uint8_t *p) { return load<TGUID>(p); }
    static int cmp(const Key &a, const Key &b) { return cmpGUID(a, b); }
    static std::uint32_t hash(const Key &k)
    {
        // Hash the GUID's binary form (first three parts little-endian), not its text order.
        const auto &t = k.bytes;
        const std::uint8_t bytes[16] = {t[3], t[2], t[1],  t[0],  t[5],  t[4],  t[7],  t[6],
                                        t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15]};
        return mulHash(bytes, 16);
    }
    static bool eq(const Key &a, const Key &b) { return a == b; }
};

// Calls f(Traits{}) for the type; Currency shares the Int64 traits, Boolean the Byte traits.
template <class F> decltype(auto) withTraits(TMemAnyType type, F &&f)
{
    switch (type) {
    case mftInteger:
        return f(IntegerTraits{});
    case mftInt64:
    case mftCurrency:
        return f(Int64Traits{});
    case mftAnsiString:
        return f(AnsiTraits{});
    case mftUnicodeString:
        return f(UnicodeTraits{});
    case mftSingle:
        return f(SingleTraits{});
    case mftDouble:
        return f(DoubleTraits{});
    case mftGUID:
        return f(GUIDTraits{});
    case mftWord:
        return f(WordTraits{});
    case mftByte:
    case mftBoolean:
        return f(ByteTraits{});
    default:
        break;
    }
    throw EInternalError("UnitDataSet", "Not supported datatype");
}

} // namespace memds
