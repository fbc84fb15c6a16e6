// Embedded font programs cut down to the glyphs a document draws (HarfBuzz's subsetter).
#pragma once

#include "pdf/FontInformation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pdftext {

// The face's TrueType program holding only the given glyphs and .notdef, with every glyph keeping
// its number (glyph numbers are the CIDs of the content streams), without hinting instructions
// and without the layout tables a PDF reader never consults. Fails with EPDFError.
std::string SubsetFontProgram(const TFontInformation &face, const std::vector<uint16_t> &glyphs);

// The six capital letters that name a subset ("ABCDEF" in "ABCDEF+DejaVuSans"), the same for the
// same face and glyph set, different (almost always) for another set.
std::string SubsetTag(const std::string &postScriptName, const std::vector<uint16_t> &glyphs);

} // namespace pdftext
