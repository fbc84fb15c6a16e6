/*
 * Pairs the bytes high byte first into UTF-16 units, then converts the units to UTF-8.
 */
#include "shell/Utf16.h"

#include "platform/LocaleFormat.h"

std::string Utf16BEToUtf8(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The i + 1 bound leaves out an odd trailing byte.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units +=
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
    return platform::utf16ToUtf8(units);
}
