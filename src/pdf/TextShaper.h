// Complex text for the Unicode font variant: a line of text is split into directional runs (ICU
// bidi), then into runs of one face (the face asked for, or a fallback face that fontconfig finds by
// character coverage) and one script, and every run is shaped with HarfBuzz (ligatures, marks,
// Arabic joining, Indic reordering). The typesetter measures with the result and the canvas draws it,
// so both agree on every advance.
#pragma once

#include "pdf/FontInformation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pdftext {

struct ShapedGlyph {
    uint16_t Glyph = 0;               // glyph number in the run's face (0: .notdef, the character is missing)
    int32_t Advance = 0;              // font units
    int32_t XOffset = 0, YOffset = 0; // font units, y up
    uint32_t Cluster = 0;             // UTF-16 index of the first character of the glyph's cluster
};

// One run of one face and one direction; its glyphs are in visual order (left to right).
struct ShapedRun {
    std::shared_ptr<const TFontInformation> Face;
    bool RightToLeft = false;
    uint32_t Start = 0, Length = 0; // the UTF-16 range of the text it sets
    std::vector<ShapedGlyph> Glyphs;
    int32_t Width() const; // font units
};

// The runs of a line in visual order, left to right.
struct ShapedText {
    std::vector<ShapedRun> Runs;
    // Advance of every UTF-16 unit in thousandths of the em: a cluster's advance goes to its first
    // unit, the other units of a cluster get 0; the sum is the line's width.
    std::vector<double> UnitAdvances() const;
};

// Shapes one line of text in the given face, taking what it lacks from fallback faces of the same
// weight and slant. A character that no installed face has stays in `face` as its .notdef glyph.
ShapedText ShapeText(const std::u16string &text, const std::shared_ptr<const TFontInformation> &face);

// The installed TrueType-outline face that fontconfig ranks first for a character at a weight and
// slant, or nullptr when no face has it. Outline-less and CFF faces are passed over, since the
// Unicode font variant embeds TrueType programs.
std::shared_ptr<const TFontInformation> FallbackFace(char32_t c, int weight, bool italic);

// Whether a face maps the character (any cmap subtable, supplementary planes included).
bool FaceHasCharacter(const std::shared_ptr<const TFontInformation> &face, char32_t c);
// The face's glyph for a character, 0 when it has none.
uint16_t FaceGlyph(const std::shared_ptr<const TFontInformation> &face, char32_t c);

// Whether a line needs the Unicode variant: any character outside Windows-1252.
bool NeedsUnicodeFont(const std::u16string &text);

} // namespace pdftext
