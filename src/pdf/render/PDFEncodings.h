// The standard single-byte encodings of PDF as glyph names.
#pragma once

#include <string_view>

namespace pdfenc {

// 256 glyph names ("" for undefined codes) of "StandardEncoding", "WinAnsiEncoding",
// "MacRomanEncoding", "SymbolEncoding" or "ZapfDingbatsEncoding"; nullptr for other names.
const char *const *Encoding(std::string_view name);

} // namespace pdfenc
