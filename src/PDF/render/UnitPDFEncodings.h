// Glyph names to Unicode (Adobe Glyph List) and the standard single-byte encodings of PDF.
#pragma once

#include <string_view>

namespace pdfenc {

// The Unicode value of a glyph list name, or 0.
char32_t GlyphListLookup(std::string_view name);
// 256 glyph names ("" for undefined codes) of "StandardEncoding", "WinAnsiEncoding",
// "MacRomanEncoding", "SymbolEncoding" or "ZapfDingbatsEncoding"; nullptr for other names.
const char *const *Encoding(std::string_view name);

} // namespace pdfenc
