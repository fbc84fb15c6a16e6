// UTF-16 big-endian byte strings as found in files (TrueType name records, PDF text strings).
#pragma once

#include <string>
#include <string_view>

// The UTF-8 form of UTF-16BE bytes (no byte order mark). A lone surrogate becomes U+FFFD and an
// odd trailing byte is dropped, so the result is always valid UTF-8.
std::string Utf16BEToUtf8(std::string_view bytes);
