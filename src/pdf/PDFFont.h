// PDF fonts of a document: one TFontRef per face, weight class, italic flag and variant (simple
// WinAnsiEncoding TrueType font, or the Unicode Type0 font with Identity-H glyph codes).
#pragma once

#include "pdf/FontInformation.h"
#include "shell/Lists.h"

#include <bitset>
#include <map>
#include <memory>
#include <string>

class TPDFWriter;

// A logical font as the canvas records it.
struct TPDFLogFont {
    std::string FaceName = "Arial";
    int Height = -100; // device units; negative: character height, positive: cell height
    int Weight = 400;  // 100-900
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Escapement = 0; // tenths of a degree, counter-clockwise
    bool operator==(const TPDFLogFont &) const = default;
};

// Windows-1252: the byte for a character, or -1 when the character is outside the repertoire
// (code points 0-255, the Windows-1252 characters of 0x80-0x9F and the symbol range U+F000-U+F0FF).
int WinAnsiCode(char32_t c);
// The character of a Windows-1252 byte.
char32_t WinAnsiChar(uint8_t code);

// The font mapper: a face name of a PDF (maybe with a subset tag "ABCDEF+" and a style suffix such
// as "-Bold" or ",Italic") to an installed family, weight and italic flag; unknown names give "Arial".
struct TMappedFont {
    std::string Family;
    int Weight = 400;
    bool Italic = false;
};
TMappedFont MapPDFFontName(const std::string &name);

class TFontRef : public TNameItem {
public:
    TFontRef(const std::string &key, const TPDFLogFont &font, std::shared_ptr<const TFontInformation> info,
             bool unicode, std::string resourceName);

    const std::string &Key() const { return Name(); }
    std::string ResourceName;
    TPDFLogFont Font;
    std::shared_ptr<const TFontInformation> Info;
    bool Unicode = false;
    int32_t FontObject = 0, DescendantObject = 0, DescriptorObject = 0, ToUnicodeObject = 0, FontFileObject = 0;
    // Simple variant: codes used, and the first code of the Widths array as made.
    std::bitset<256> UsedCodes;
    int FirstCode = 0;
    // Unicode variant: glyphs used with their width (1/1000 em), how often, and the characters they
    // draw (several for a ligature; none for .notdef or a glyph drawn without its characters).
    struct TGlyphUse {
        int Width = 0;
        int Count = 0;
        std::u32string Text;
    };
    std::map<uint16_t, TGlyphUse> UsedGlyphs;
    // Unicode variant: the subset tag given at document end ("ABCDEF"), empty before.
    std::string SubsetTag;

    // Marks use; the simple variant takes Windows-1252 codes, the Unicode variant glyphs. A glyph
    // keeps the first characters it was drawn for: one glyph, one meaning for the text layer.
    void UseCode(uint8_t code) { UsedCodes.set(code); }
    void UseGlyph(uint16_t glyph, const std::u32string &text);
};

class TPDFFontCollection {
public:
    explicit TPDFFontCollection(TPDFWriter &writer) : m_writer(writer) {}
    // The font for a logical font and variant, made and registered on first use.
    TFontRef &FontFor(const TPDFLogFont &font, bool unicode);
    // The Unicode-variant font of one exact face (a fallback face the shaper chose), made and
    // registered on first use; `font` gives the style the face is drawn for.
    TFontRef &FontForFace(const std::shared_ptr<const TFontInformation> &face, const TPDFLogFont &font);
    // At document end: trims simple fonts to the codes used, writes DW/W and ToUnicode of the
    // Unicode fonts and embeds a subset of their font program (FontFile2) holding the glyphs drawn,
    // named with its subset tag.
    void WriteFonts();
    int Count() const { return m_fonts.Count(); }
    // Key of a logical font: face + "B"/"b" + "I"/"i" (+ "0" for the Unicode variant).
    static std::string KeyOf(const TPDFLogFont &font, bool unicode);

private:
    void MakeObjects(TFontRef &ref);
    TPDFWriter &m_writer;
    TNameList m_fonts;
    int m_next = 1;
};
