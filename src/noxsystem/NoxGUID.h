// TGUID: the 16-byte identifier of an interface or a service, written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". The bytes are kept in the order they appear in that
// text, so two GUIDs compare equal exactly when their texts do (hex digits compared without case).
#pragma once

#include "base/AsciiText.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct TGUID {
    std::array<std::uint8_t, 16> bytes{};

    // Parses "{...}" (the braces are optional). Throws std::invalid_argument with
    // "Invalid GUID: <text>" for any other text; in a constant expression a bad literal is a
    // compile error.
    static constexpr TGUID Parse(std::string_view text);
    // Like Parse, but returns false instead of throwing.
    static bool TryParse(std::string_view text, TGUID &out) noexcept;

    // "{48F1885A-6490-4C9C-A61B-0037866E7BCB}": upper-case hex digits, with braces.
    std::string ToString() const;
    constexpr bool IsNull() const
    {
        for (auto b : bytes)
            if (b != 0)
                return false;
        return true;
    }

    constexpr auto operator<=>(const TGUID &) const = default;
    constexpr bool operator==(const TGUID &) const = default;
};

namespace nox_detail {

// Returns false when text is not a GUID; fills out otherwise.
constexpr bool ParseGUID(std::string_view text, TGUID &out)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return false;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int hi = HexDigitValue(static_cast<unsigned char>(text[i]));
        const int lo = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
        if (hi < 0 || lo < 0)
            return false;
        out.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return byte == 16;
}

} // namespace nox_detail

constexpr TGUID TGUID::Parse(std::string_view text)
{
    TGUID g;
    if (!nox_detail::ParseGUID(text, g))
        throw std::invalid_argument("Invalid GUID: " + std::string(text));
    return g;
}

template <> struct std::hash<TGUID> {
    std::size_t operator()(const TGUID &g) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : g.bytes)
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
