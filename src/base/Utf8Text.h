// Lengths of UTF-8 text as a user counts them: characters, not bytes. Never depends on the locale.
#pragma once

#include <cstddef>
#include <string_view>

// The number of characters (code points) in UTF-8 `text`. A byte that starts no complete sequence
// (a stray continuation byte, a sequence cut short) counts as one character of its own.
constexpr std::size_t Utf8CharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t size = lead < 0x80             ? 1
                                 : (lead & 0xE0) == 0xC0 ? 2
                                 : (lead & 0xF0) == 0xE0 ? 3
                                 : (lead & 0xF8) == 0xF0 ? 4
                                                         : 1;
        std::size_t n = 1;
        while (n < size && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        i += n == size ? size : 1;
    }
    return count;
}

// Whether `text` is well-formed UTF-8: no stray or missing continuation byte, no overlong form, no
// UTF-16 surrogate, nothing above U+10FFFF (what a UTF-8 column of the database accepts).
constexpr bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t size = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (size == 0 || i + size > text.size())
            return false;
        char32_t code = lead & (0xFF >> (size + 1));
        for (std::size_t n = 1; n < size; ++n) {
            const auto next = static_cast<unsigned char>(text[i + n]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        const char32_t smallest = size == 2 ? 0x80 : size == 3 ? 0x800 : 0x10000;
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += size;
    }
    return true;
}
