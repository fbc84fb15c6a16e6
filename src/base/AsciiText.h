// Small ASCII-only text rules shared by the file formats and protocols (hex digits in PDF strings,
// GUIDs, settings escapes and scale frames; case-insensitive names in settings and the link system).
// They never depend on the locale.
#pragma once

#include <string_view>

// 0..15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 for anything else. Takes any code unit or code point.
constexpr int HexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters; other bytes (UTF-8 included) must match exactly.
constexpr bool SameAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}
