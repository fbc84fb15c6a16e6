// Metrics of one TrueType font, read from the font file that fontconfig finds for a face name,
// weight and italic flag. Serves text measuring of the report layer and the PDF font objects.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What to read (the basic tables are always read).
enum TFontInfoFlags : unsigned {
    fifBasic = 1,         // head, OS/2, post, hhea, maxp
    fifNames = 2,         // Windows name records 0-6
    fifCmap = 4,          // cmap platform 3, encoding 0 or 1, format 4
    fifKerning = 8,       // kern format 0
    fifWidths = 16,       // hmtx advances
    fifGlyphMetrics = 32, // x-height, cap height and stem width from the outlines
    fifAll = 63,
};

class TFontInformation {
public:
    // Reads a font file held in memory (faceIndex selects a face in a collection).
    TFontInformation(std::string fileData, unsigned flags, int faceIndex = 0, std::string filePath = {});

    // The font file fontconfig chooses for a family, weight (100-900) and italic flag; the file path
    // and the face index within it.
    static std::pair<std::string, int> FindFontFile(const std::string &family, int weight, bool italic);
    // A font read with all flags, shared by everyone asking for the same file (thread-safe cache).
    static std::shared_ptr<const TFontInformation> ForFace(const std::string &family, int weight, bool italic);
    static std::shared_ptr<const TFontInformation> ForFile(const std::string &path, int faceIndex = 0);

    // head
    uint16_t UnitsPerEm = 1000;
    int16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    int16_t IndexToLocFormat = 0;
    // OS/2 (first 78 bytes)
    uint16_t WeightClass = 400;
    std::array<uint8_t, 10> Panose{};
    uint16_t FirstCharIndex = 0, LastCharIndex = 0;
    int16_t TypoAscender = 0, TypoDescender = 0;
    uint16_t WinAscent = 0, WinDescent = 0;
    // post
    double ItalicAngle = 0;
    int16_t UnderlinePosition = 0, UnderlineThickness = 0;
    bool FixedPitch = false;
    // hhea
    int16_t Ascender = 0, Descender = 0, LineGap = 0;
    uint16_t NumberOfHMetrics = 0;
    // maxp
    uint16_t NumGlyphs = 0;
    // name IDs 0-6 as UTF-8 (1 family, 2 subfamily, 4 full name, 6 PostScript name)
    std::array<std::string, 7> Names;
    const std::string &FamilyName() const { return Names[1]; }
    const std::string &PostScriptName() const { return Names[6]; }
    // Measured on the outlines, in font units.
    int XHeight = 0, CapHeight = 0, StemWidth = 0;
    bool HasGlyphMetrics = false;
    bool SymbolCmap = false; // the cmap is the symbol encoding (3,0)

    // Glyph of a character through the cmap (0 when missing); symbol fonts also try U+F000 + code.
    uint16_t GlyphIndex(char32_t c) const;
    // Advance width of a glyph in font units.
    uint16_t GlyphAdvance(uint16_t glyph) const;
    uint16_t CharAdvance(char32_t c) const { return GlyphAdvance(GlyphIndex(c)); }
    // Kerning between two glyphs in font units (0 without a pair).
    int16_t Kerning(uint16_t left, uint16_t right) const;
    // A value in font units scaled to thousandths of the em.
    int ToThousandths(int value) const { return static_cast<int>(static_cast<long>(value) * 1000 / UnitsPerEm); }

    const std::string &FilePath() const { return m_path; }
    // The whole font file as read (a collection holds more than this face).
    const std::string &FileData() const { return m_data; }
    bool IsCollection() const { return m_data.size() >= 4 && m_data.compare(0, 4, "ttcf") == 0; }
    int FaceIndex() const { return m_faceIndex; }
    // Whether the glyf/loca tables are present (TrueType outlines).
    bool IsTrueType() const { return m_trueType; }

private:
    struct Table {
        uint32_t offset = 0, length = 0;
    };
    const Table *FindTable(const char *tag) const;
    void ReadBasic();
    void ReadNames();
    void ReadCmap();
    void ReadWidths();
    void ReadKerning();
    void ReadGlyphMetrics();
    // Bounding box of a glyph's outline points (composites resolved); false for empty glyphs.
    bool GlyphBounds(uint16_t glyph, int &xMin, int &yMin, int &xMax, int &yMax, int depth = 0) const;

    std::string m_data;
    std::string m_path;
    int m_faceIndex = 0;
    bool m_trueType = false;
    std::map<std::string, Table> m_tables;
    // cmap format 4 segments
    std::vector<uint16_t> m_endCodes, m_startCodes, m_rangeOffsets;
    std::vector<int16_t> m_deltas;
    uint32_t m_glyphIdArray = 0; // file offset of idRangeOffset array start
    std::vector<uint16_t> m_advances;
    std::map<uint32_t, int16_t> m_kerning;
};
