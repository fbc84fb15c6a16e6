// The glyph names of an embedded Type 1 or CFF font program: its built-in encoding (code to glyph
// name) and the glyph number of each name as FreeType (and so QRawFont) numbers the program's
// glyphs. PDF fonts without an /Encoding, or with /Differences on the program's own encoding,
// address glyphs this way; names such as "fi" or the glyphs of TeX fonts need not have a Unicode
// value the font's synthesized character map knows.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pdfenc {

class FontProgramNames {
public:
    // A Type 1 program (FontFile: cleartext part, then the eexec part in binary or hex; PFB
    // segment headers are accepted). Unreadable parts leave the names empty; never throws.
    static FontProgramNames FromType1(std::string_view program);
    // A bare CFF program (FontFile3 /Type1C). CID-keyed programs have no glyph names: empty.
    static FontProgramNames FromCFF(std::string_view program);

    // The glyph name of a code in the program's built-in encoding; "" when none.
    const std::string &EncodedName(unsigned code) const;
    bool HasEncoding() const { return m_hasEncoding; }
    // The glyph number of a name; 0 (the .notdef glyph) when the program has no such glyph.
    unsigned Glyph(const std::string &name) const;
    std::size_t GlyphCount() const { return m_glyphs.size(); }

private:
    std::array<std::string, 256> m_encoding;
    bool m_hasEncoding = false;
    std::unordered_map<std::string, unsigned> m_glyphs;
};

} // namespace pdfenc
