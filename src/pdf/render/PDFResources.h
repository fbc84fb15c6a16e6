// Resources of a PDF page as the renderer uses them: colour spaces, fonts (with their glyph
// outlines and widths), images and form XObjects. Each is made once from its resource dictionary
// and cached by the renderer for the document.
#pragma once

#include "pdf/PDFObjects.h"
#include "pdf/PDFReader.h"
#include "pdf/TextSearchTrie.h"
#include "pdf/render/FontProgramNames.h"

#include <QImage>
#include <QPainterPath>
#include <QRawFont>
#include <QTransform>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// A rendering fault; the message names it.
class EPDFRenderError : public EPDFError {
public:
    using EPDFError::EPDFError;
};

// ---------------------------------------------------------------------------------------------
// Colour spaces

class TPDFColorSpace {
public:
    virtual ~TPDFColorSpace() = default;
    virtual int Components() const = 0;
    // Components in their natural ranges to an opaque RGB value.
    virtual QRgb ToRGB(const double *components) const = 0;
    // The colour set by selecting the space ("CS"/"cs").
    virtual std::vector<double> InitialColor() const { return std::vector<double>(Components(), 0.0); }
    // The default image "Decode" range of component i at a bit depth.
    virtual void DecodeRange(int component, int bitsPerComponent, double &low, double &high) const;
    // Pattern spaces paint nothing of their own here.
    virtual bool IsPattern() const { return false; }
};

class TPDFDeviceGrayColorSpace : public TPDFColorSpace {
public:
    int Components() const override { return 1; }
    QRgb ToRGB(const double *c) const override;
};

class TPDFDeviceRGBColorSpace : public TPDFColorSpace {
public:
    int Components() const override { return 3; }
    QRgb ToRGB(const double *c) const override;
};

class TPDFDeviceCMYKColorSpace : public TPDFColorSpace {
public:
    int Components() const override { return 4; }
    QRgb ToRGB(const double *c) const override;
    std::vector<double> InitialColor() const override { return {0, 0, 0, 1}; }
};

class TPDFCIELabColorSpace : public TPDFColorSpace {
public:
    TPDFCIELabColorSpace(const double whitePoint[3], const double range[4]);
    int Components() const override { return 3; }
    QRgb ToRGB(const double *c) const override;
    void DecodeRange(int component, int bitsPerComponent, double &low, double &high) const override;
    std::vector<double> InitialColor() const override;

private:
    double m_white[3];
    double m_range[4];
};

class TPDFIndexedColorSpace : public TPDFColorSpace {
public:
    TPDFIndexedColorSpace(std::shared_ptr<TPDFColorSpace> base, int highValue, std::string lookup);
    int Components() const override { return 1; }
    QRgb ToRGB(const double *c) const override;
    void DecodeRange(int component, int bitsPerComponent, double &low, double &high) const override;

private:
    std::shared_ptr<TPDFColorSpace> m_base;
    int m_high;
    std::vector<QRgb> m_palette;
};

// A PDF function of type 0 (sampled), 2 (exponential), 3 (stitching) or 4 (PostScript
// calculator, in PDFCalculator.h), as tint transforms and shadings use them; a function that cannot
// be read gives nullptr from Make.
class TPDFFunction {
public:
    static std::unique_ptr<TPDFFunction> Make(TPDFReader &doc, TPDFObject *object, int depth = 0);
    virtual ~TPDFFunction() = default;
    virtual void Evaluate(const double *in, double *out) const = 0;
    virtual int Outputs() const = 0;
};

// Separation and DeviceN: the alternate space through the tint transform; without a usable
// transform the tint is shown as a grey level.
class TPDFTintColorSpace : public TPDFColorSpace {
public:
    TPDFTintColorSpace(int components, std::shared_ptr<TPDFColorSpace> alternate, std::unique_ptr<TPDFFunction> tint,
                       bool isNone);
    int Components() const override { return m_components; }
    QRgb ToRGB(const double *c) const override;
    std::vector<double> InitialColor() const override { return std::vector<double>(m_components, 1.0); }

private:
    int m_components;
    std::shared_ptr<TPDFColorSpace> m_alternate;
    std::unique_ptr<TPDFFunction> m_tint;
    bool m_none;
};

class TPDFPatternColorSpace : public TPDFColorSpace {
public:
    // base: the space of an uncoloured pattern's colour ([/Pattern base]), or none.
    explicit TPDFPatternColorSpace(std::shared_ptr<TPDFColorSpace> base = nullptr) : m_base(std::move(base)) {}
    const std::shared_ptr<TPDFColorSpace> &Base() const { return m_base; }
    int Components() const override { return 0; }
    QRgb ToRGB(const double *) const override { return qRgb(128, 128, 128); }
    bool IsPattern() const override { return true; }

private:
    std::shared_ptr<TPDFColorSpace> m_base;
};

// A colour space from its name or array; names other than the device spaces are looked up in the
// "ColorSpace" resources (resource not found raises the renderer's message through `missing`).
std::shared_ptr<TPDFColorSpace> PDFMakeColorSpace(TPDFReader &doc, TPDFObject *object, TPDFDictionary *resources,
                                                  int depth = 0);

// ---------------------------------------------------------------------------------------------
// Resources

class TPDFResource {
public:
    virtual ~TPDFResource() = default;
    TPDFDictionary *Dictionary = nullptr;
    std::string Name;
};

// Unicode of a glyph name: the PDFDATA "GLYPHS" table, "uniXXXX", "uXXXX[XX]", suffixes after "."
// dropped; 0 when unknown. Without a readable GLYPHS table only the name rules apply.
char32_t PDFGlyphNameToUnicode(const std::string &name);

// A PDFDATA table, or nullptr with the reason in `problem` when the data folder or table cannot be
// read: pages then still draw, with the installed fonts' metrics, and the reason is reported.
std::shared_ptr<const TTextSearchTrie> PDFDataTable(const std::string &name, std::string &problem);

// The standard 14 fonts (and the Arial, TimesNewRoman and CourierNew names PDF treats as them):
// the PDFDATA width table of a font name, "" for the Courier family (every glyph 600/1000);
// nullopt for other fonts.
std::optional<std::string> PDFStandardFontTable(std::string baseFont);

// An embedded TrueType program, loaded as a private in-memory font.
class TEmbeddedTTFont {
public:
    // Fails with "No head found in embedded font " + name (and the same for "hhea", "maxp").
    TEmbeddedTTFont(const std::string &data, const std::string &fontName);
    const QRawFont &Font() const { return m_font; }
    // The glyph of a character code through the font's own cmap subtables (platform 3 encoding 1,
    // platform 3 encoding 0, platform 1 encoding 0); 0 when none maps it.
    unsigned GlyphForUnicode(char32_t unicode) const;
    unsigned GlyphForSymbolCode(unsigned code) const;
    bool HasUnicodeCmap() const { return !m_cmap31.empty(); }
    // A unique family-like name for diagnostics ("X%8.8x").
    const std::string &UniqueName() const { return m_uniqueName; }

private:
    void ReadCmap(const QByteArray &table);
    QRawFont m_font;
    std::unordered_map<unsigned, unsigned> m_cmap31, m_cmap30, m_cmap10;
    std::string m_uniqueName;
};

struct TPDFCharCode {
    unsigned Code = 0;
    int Bytes = 1;
};

class TPDFResFont : public TPDFResource {
public:
    // Splits a string into character codes.
    virtual std::vector<TPDFCharCode> Codes(const std::string &bytes) const;
    // Horizontal advance of a code in thousandths of text space units (glyph space / 1000).
    virtual double Width(unsigned code) const = 0;
    // The outline of a code in text space for a font size of 1 (y up); nullptr when empty. Valid until
    // the next call (the cache is bounded).
    virtual const QPainterPath *Outline(unsigned code) = 0;
    virtual bool IsType3() const { return false; }
    // The horizontal scale of the outlines (1, or less for an installed face standing in for a
    // narrower font, so that its glyphs fit the document's widths instead of crowding).
    virtual double GlyphCondensation() const { return 1; }
    // Problems met while loading the font that did not stop it from drawing.
    std::vector<std::string> Diagnostics;

protected:
    const QPainterPath *CachedOutline(unsigned code, unsigned glyph, const QRawFont &font);
    std::unordered_map<unsigned, QPainterPath> m_outlines;
};

// Type1 (including the standard 14 fonts) and, through TPDFResFontTypeTT, TrueType simple fonts.
class TPDFResFontType1 : public TPDFResFont {
public:
    TPDFResFontType1(TPDFReader &doc, TPDFDictionary *font, bool trueType);
    double Width(unsigned code) const override;
    const QPainterPath *Outline(unsigned code) override;
    double GlyphCondensation() const override { return m_condensation; }

protected:
    unsigned GlyphOf(unsigned code) const;
    std::optional<double> StandardWidth(unsigned code) const;

    std::string m_names[256];     // glyph names after Encoding and Differences
    char32_t m_unicode[256] = {}; // for fonts chosen by Unicode
    bool m_hasWidths = false;
    std::vector<double> m_widths;
    int m_firstChar = 0;
    double m_missingWidth = 0;
    bool m_hasMissingWidth = false;
    bool m_standard = false;                                 // a standard 14 font with known metrics
    std::shared_ptr<const TTextSearchTrie> m_standardWidths; // its PDFDATA widths; none: Courier
    bool m_symbolic = false;
    bool m_hasEncoding = false;
    bool m_trueType = false;
    std::unique_ptr<TEmbeddedTTFont> m_embedded; // FontFile2
    QRawFont m_font;                             // embedded Type1/CFF program or installed family
    bool m_fontIsEmbedded = false;
    pdfenc::FontProgramNames m_programNames; // of the embedded Type1/CFF program
    double m_condensation = 1;
};

class TPDFResFontTypeTT : public TPDFResFontType1 {
public:
    TPDFResFontTypeTT(TPDFReader &doc, TPDFDictionary *font) : TPDFResFontType1(doc, font, true) {}
};

// Composite fonts with CIDFontType2 (or CIDFontType0) descendants and 2-byte Identity encodings.
class TPDFResFontType0 : public TPDFResFont {
public:
    TPDFResFontType0(TPDFReader &doc, TPDFDictionary *font);
    std::vector<TPDFCharCode> Codes(const std::string &bytes) const override;
    double Width(unsigned code) const override;
    const QPainterPath *Outline(unsigned code) override;

private:
    double m_defaultWidth = 1000;
    std::unordered_map<unsigned, double> m_widths;
    std::vector<uint16_t> m_cidToGid; // empty: identity
    std::unique_ptr<TEmbeddedTTFont> m_embedded;
    QRawFont m_font;
    bool m_fontIsEmbedded = false;
    std::unordered_map<unsigned, char32_t> m_toUnicode;
};

// Type3: glyphs are content streams drawn by the renderer.
class TPDFResFontType3 : public TPDFResFont {
public:
    TPDFResFontType3(TPDFReader &doc, TPDFDictionary *font);
    double Width(unsigned code) const override;
    const QPainterPath *Outline(unsigned) override { return nullptr; }
    bool IsType3() const override { return true; }
    TPDFDictionary *CharProc(unsigned code) const;
    QTransform FontMatrix() const { return m_matrix; }
    TPDFDictionary *Resources() const { return m_resources; }

private:
    TPDFReader *m_doc;
    std::string m_names[256];
    TPDFDictionary *m_charProcs = nullptr;
    TPDFDictionary *m_resources = nullptr;
    QTransform m_matrix;
    std::vector<double> m_widths;
    int m_firstChar = 0;
};

std::shared_ptr<TPDFResFont> PDFMakeFont(TPDFReader &doc, TPDFDictionary *font, const std::string &name);

class TPDFResXObject : public TPDFResource {};

class TPDFResImage : public TPDFResXObject {
public:
    // stream: the image dictionary (for inline images with the abbreviations expanded) and its data.
    TPDFResImage(TPDFReader &doc, TPDFDictionary *stream, TPDFDictionary *resources,
                 const std::string *inlineData = nullptr);
    QImage Image;        // RGB32, or ARGB32 premultiplied with a soft mask
    bool IsMask = false; // a stencil mask: Image is Alpha8 coverage painted in the fill colour
    bool Interpolate = false;
    std::vector<std::string> Diagnostics;
};

class TPDFResForm : public TPDFResXObject {
public:
    TPDFResForm(TPDFReader &doc, TPDFDictionary *stream);
    std::string Content;
    TPDFRect BBox;
    QTransform Matrix;
    TPDFDictionary *Resources = nullptr; // nullptr: the page's
};
