// Reading TrueType tables straight from the font file.
#include "pdf/FontInformation.h"

#include "pdf/PDFError.h"
#include "shell/Utf16.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace {

// Thrown by the bounds-checked readers; turned into the message of the table being read.
struct ShortData {};

// Big-endian reader over a font file that throws ShortData instead of reading past the end, so a
// damaged file becomes a catchable error; it keeps only a reference, so the string it wraps must
// outlive it, which is why every reader builds it on m_data.
class Bytes {
public:
    explicit Bytes(const std::string &data) : m_data(data) {}
    // Every wider read goes through this check, so a multi-byte value that runs off the end throws
    // rather than reading garbage.
    uint8_t U8(size_t at) const
    {
        if (at >= m_data.size())
            throw ShortData();
        return static_cast<uint8_t>(m_data[at]);
    }
    // Combines two bytes high first: bytes 0x01 0x02 give 0x0102 = 258.
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) << 8 | U8(at + 1)); }
    // Reinterprets the same bits as signed: 0xFFFE becomes -2.
    int16_t S16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(size_t at) const { return static_cast<uint32_t>(U16(at)) << 16 | U16(at + 2); }
    // Validates a whole range at once; the subtraction form cannot overflow: with size 100, at 90
    // and length 20, 20 > 10 throws.
    void Check(size_t at, size_t length) const
    {
        if (at > m_data.size() || length > m_data.size() - at)
            throw ShortData();
    }

private:
    const std::string &m_data;
};

const char *const kNotTrueType = "TFontInformation: Font is not a TrueType font";
const char *const kBasic = "TFontInformation: Error while reading truetype basic information";
const char *const kNames = "TFontInformation: Error while reading truetype name information";
const char *const kCmap = "TFontInformation: Error while reading truetype cmap information";
const char *const kHeadCorrupt = "GetGlyph: Truetype head table corrupt.";
const char *const kLocaCorrupt = "GetGlyph: Truetype loca table corrupt.";

// Loads the whole file into memory, since all table offsets are absolute file positions; an
// unopenable path throws EPDFError.
std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EPDFError("Cannot open font file " + path);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

// Builds the table directory, then fills the public fields in a fixed order; any reader's
// EPDFError leaves the constructor, so no object exists for a font that fails.
TFontInformation::TFontInformation(std::string fileData, unsigned flags, int faceIndex, std::string filePath)
    : m_data(std::move(fileData)), m_path(std::move(filePath)), m_faceIndex(faceIndex)
{
    const Bytes b(m_data);
    try {
        // Offset of the table directory: 0 for a single font, or taken from the collection
        // header's per-face list.
        size_t directory = 0;
        uint32_t version = b.U32(0);
        if (version == 0x74746366) { // 'ttcf': a collection
            const uint32_t count = b.U32(8);
            // Rejects a face index outside the collection's face count before it is used to index
            // the list of directory offsets.
            if (faceIndex < 0 || static_cast<uint32_t>(faceIndex) >= count)
                throw ShortData();
            directory = b.U32(12 + 4 * static_cast<size_t>(faceIndex));
            version = b.U32(directory);
        }
        if (version != 0x00010000 && version != 0x74727565 /* 'true' */)
            throw EPDFError(kNotTrueType);
        // Each table record is 16 bytes after a 12-byte header: tag, checksum, offset, length.
        const uint16_t tables = b.U16(directory + 4);
        for (uint16_t i = 0; i < tables; ++i) {
            const size_t record = directory + 12 + 16 * static_cast<size_t>(i);
            b.Check(record, 16);
            Table table{b.U32(record + 8), b.U32(record + 12)};
            // Every table's offset and length is checked against the file here, so later readers
            // may trust a Table as lying inside m_data.
            b.Check(table.offset, table.length);
            // The 4-byte tag becomes the map key; a repeated tag overwrites the earlier record.
            m_tables[m_data.substr(record, 4)] = table;
        }
    } catch (const ShortData &) {
        throw EPDFError(kNotTrueType);
    }
    // Fonts with CFF outlines have no glyf/loca and are refused, because GlyphBounds can only walk
    // TrueType outlines.
    m_trueType = FindTable("glyf") && FindTable("loca");
    if (!m_trueType)
        throw EPDFError(kNotTrueType);
    // Runs first because later readers depend on its fields: ReadWidths on NumberOfHMetrics,
    // GlyphIndex on NumGlyphs, GlyphBounds on IndexToLocFormat.
    ReadBasic();
    if (flags & fifNames)
        ReadNames();
    if (flags & fifCmap)
        ReadCmap();
    if (flags & (fifWidths | fifGlyphMetrics))
        ReadWidths();
    if (flags & fifKerning)
        ReadKerning();
    if (flags & fifGlyphMetrics)
        ReadGlyphMetrics();
}

const TFontInformation::Table *TFontInformation::FindTable(const char *tag) const
{
    auto it = m_tables.find(tag);
    return it == m_tables.end() ? nullptr : &it->second;
}

void TFontInformation::ReadBasic()
{
    const Bytes b(m_data);
    const Table *head = FindTable("head"), *os2 = FindTable("OS/2"), *post = FindTable("post");
    const Table *hhea = FindTable("hhea"), *maxp = FindTable("maxp");
    // Each minimum length covers the furthest field read from that table, e.g. OS/2 reads up to
    // offset 76 plus 2 bytes, so 78.
    if (!head || !os2 || !post || !hhea || !maxp || head->length < 54 || os2->length < 78 || post->length < 16 ||
        hhea->length < 36 || maxp->length < 6)
        throw EPDFError(kBasic);
    try {
        UnitsPerEm = b.U16(head->offset + 18);
        XMin = b.S16(head->offset + 36);
        YMin = b.S16(head->offset + 38);
        XMax = b.S16(head->offset + 40);
        YMax = b.S16(head->offset + 42);
        IndexToLocFormat = b.S16(head->offset + 50);
        // A unitsPerEm below 16 counts as a damaged head table; this also keeps ToThousandths from
        // dividing by zero.
        if (UnitsPerEm < 16)
            throw ShortData();

        WeightClass = b.U16(os2->offset + 4);
        for (size_t i = 0; i < 10; ++i)
            Panose[i] = b.U8(os2->offset + 32 + i);
        FirstCharIndex = b.U16(os2->offset + 64);
        LastCharIndex = b.U16(os2->offset + 66);
        TypoAscender = b.S16(os2->offset + 68);
        TypoDescender = b.S16(os2->offset + 70);
        WinAscent = b.U16(os2->offset + 74);
        WinDescent = b.U16(os2->offset + 76);

        // post stores the angle as 16.16 fixed point: 0xFFF40000 read as signed is -786432,
        // divided by 65536 gives -12.0.
        ItalicAngle = static_cast<int32_t>(b.U32(post->offset + 4)) / 65536.0;
        UnderlinePosition = b.S16(post->offset + 8);
        UnderlineThickness = b.S16(post->offset + 10);
        FixedPitch = b.U32(post->offset + 12) != 0;

        Ascender = b.S16(hhea->offset + 4);
        Descender = b.S16(hhea->offset + 6);
        LineGap = b.S16(hhea->offset + 8);
        NumberOfHMetrics = b.U16(hhea->offset + 34);

        NumGlyphs = b.U16(maxp->offset + 4);
    } catch (const ShortData &) {
        throw EPDFError(kBasic);
    }
}

// Collects Windows-platform name strings 0 to 6 as UTF-8; the family name (1) and the PostScript
// name (6) are required, and a missing one throws.
void TFontInformation::ReadNames()
{
    const Bytes b(m_data);
    const Table *name = FindTable("name");
    if (!name)
        throw EPDFError(kNames);
    try {
        const uint16_t count = b.U16(name->offset + 2);
        // Record offsets are relative to the string storage area, whose own offset sits at byte 4
        // of the table.
        const size_t strings = name->offset + b.U16(name->offset + 4);
        std::array<int, 7> rank{}; // prefer US English, then any Windows language
        for (uint16_t i = 0; i < count; ++i) {
            const size_t record = name->offset + 6 + 12 * static_cast<size_t>(i);
            const uint16_t platform = b.U16(record), encoding = b.U16(record + 2), language = b.U16(record + 4);
            const uint16_t id = b.U16(record + 6), length = b.U16(record + 8), offset = b.U16(record + 10);
            if (platform != 3 || (encoding != 0 && encoding != 1) || id > 6)
                continue;
            // A record replaces the stored name only with a strictly higher score, so the first US
            // English record wins; without one, the first record in any language stays.
            const int score = language == 0x409 ? 2 : 1;
            if (score <= rank[id])
                continue;
            // Only a record that would be kept is range-checked, so broken records that lose on
            // score do not reject the font.
            b.Check(strings + offset, length);
            Names[id] = Utf16BEToUtf8(std::string_view(m_data).substr(strings + offset, length));
            rank[id] = score;
        }
    } catch (const ShortData &) {
        throw EPDFError(kNames);
    }
    if (Names[1].empty() || Names[6].empty())
        throw EPDFError(kNames);
}

// Selects a format 4 subtable on the Windows platform and copies its four segment arrays into
// vectors for GlyphIndex; no usable subtable throws.
void TFontInformation::ReadCmap()
{
    const Bytes b(m_data);
    const Table *cmap = FindTable("cmap");
    if (!cmap)
        throw EPDFError(kCmap);
    try {
        const uint16_t count = b.U16(cmap->offset + 2);
        size_t subtable = 0;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t record = cmap->offset + 4 + 8 * static_cast<size_t>(i);
            const uint16_t platform = b.U16(record), encoding = b.U16(record + 2);
            // Subtable offsets in the records are relative to the cmap table start.
            const size_t at = cmap->offset + b.U32(record + 4);
            if (platform != 3 || (encoding != 0 && encoding != 1) || b.U16(at) != 4)
                continue;
            // A Unicode subtable (encoding 1) replaces any earlier pick; a symbol subtable is kept
            // only when nothing is chosen yet.
            if (subtable == 0 || encoding == 1) { // Unicode wins over symbol
                subtable = at;
                SymbolCmap = encoding == 0;
            }
        }
        // Zero marks that no subtable matched; it turns into the cmap error through the catch
        // below.
        if (subtable == 0)
            throw ShortData();
        // Format 4 stores twice the segment count; 8 means 4 segments.
        const uint16_t segments = b.U16(subtable + 6) / 2;
        // The arrays follow one another, with a 2-byte pad after the end codes: for 4 segments,
        // ends at +14, starts at +24, deltas at +32, range offsets at +40.
        const size_t ends = subtable + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                     offsets = deltas + 2 * segments;
        // The range-offset array comes last, so checking it proves that all four arrays lie inside
        // the file.
        b.Check(offsets, 2 * static_cast<size_t>(segments));
        for (uint16_t i = 0; i < segments; ++i) {
            m_endCodes.push_back(b.U16(ends + 2 * i));
            m_startCodes.push_back(b.U16(starts + 2 * i));
            m_deltas.push_back(b.S16(deltas + 2 * i));
            m_rangeOffsets.push_back(b.U16(offsets + 2 * i));
        }
        // Keeps the position of the range-offset array itself, because each nonzero range offset
        // counts bytes from its own slot in that array.
        m_glyphIdArray = static_cast<uint32_t>(offsets);
    } catch (const ShortData &) {
        throw EPDFError(kCmap);
    }
}

// Maps a character through the format 4 segments; codes above U+FFFF and misses yield glyph 0.
uint16_t TFontInformation::GlyphIndex(char32_t c) const
{
    auto lookup = [&](char32_t code) -> uint16_t {
        if (code > 0xFFFF)
            return 0;
        // The first segment whose end code is not below the code is the only candidate;
        // lower_bound relies on the end codes being ascending.
        const auto it = std::lower_bound(m_endCodes.begin(), m_endCodes.end(), static_cast<uint16_t>(code));
        if (it == m_endCodes.end())
            return 0;
        const size_t i = static_cast<size_t>(it - m_endCodes.begin());
        if (code < m_startCodes[i])
            return 0;
        // Without a range offset the glyph is the code plus delta, modulo 65536: 'A' (65) with
        // delta -29 gives 36.
        if (m_rangeOffsets[i] == 0)
            return static_cast<uint16_t>(code + static_cast<uint16_t>(m_deltas[i]));
        // Address of the range-offset slot i plus its stored offset plus two bytes per code past
        // the segment start; out-of-file addresses count as missing.
        const size_t at = m_glyphIdArray + 2 * i + m_rangeOffsets[i] + 2 * (code - m_startCodes[i]);
        if (at + 1 >= m_data.size())
            return 0;
        const uint16_t glyph = static_cast<uint16_t>(static_cast<unsigned char>(m_data[at]) << 8 |
                                                     static_cast<unsigned char>(m_data[at + 1]));
        // Glyph 0 from the array stays 0; any other value also gets the delta added.
        return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + static_cast<uint16_t>(m_deltas[i]));
    };
    uint16_t glyph = lookup(c);
    // Symbol fonts often place their characters at U+F000 plus the byte code, so 'A' is also tried
    // as U+F041.
    if (glyph == 0 && SymbolCmap && c < 0x100)
        glyph = lookup(0xF000 + c);
    // Glyph numbers at or past the maxp glyph count are reported as missing, unless maxp gave 0.
    return glyph < NumGlyphs || NumGlyphs == 0 ? glyph : 0;
}

void TFontInformation::ReadWidths()
{
    const Bytes b(m_data);
    const Table *hmtx = FindTable("hmtx");
    // Each long metric takes 4 bytes (advance, left side bearing), so the table must hold at least
    // NumberOfHMetrics times 4 bytes; a short one throws the basic-information error.
    if (!hmtx || NumberOfHMetrics == 0 || static_cast<size_t>(NumberOfHMetrics) * 4 > hmtx->length)
        throw EPDFError(kBasic);
    m_advances.resize(NumberOfHMetrics);
    for (uint16_t i = 0; i < NumberOfHMetrics; ++i)
        m_advances[i] = b.U16(hmtx->offset + 4 * static_cast<size_t>(i));
}

uint16_t TFontInformation::GlyphAdvance(uint16_t glyph) const
{
    if (m_advances.empty())
        return 0;
    // Glyphs beyond the stored metrics share the last stored advance; without widths every glyph
    // gives 0.
    return glyph < m_advances.size() ? m_advances[glyph] : m_advances.back();
}

// Loads format 0 horizontal pairs into m_kerning; a missing, unsupported or damaged kern table
// leaves kerning empty instead of failing the font.
void TFontInformation::ReadKerning()
{
    const Bytes b(m_data);
    const Table *kern = FindTable("kern");
    if (!kern)
        return; // kerning is optional
    try {
        if (b.U16(kern->offset) != 0)
            return; // only the classic (Windows) table layout
        const uint16_t count = b.U16(kern->offset + 2);
        size_t at = kern->offset + 4;
        for (uint16_t t = 0; t < count; ++t) {
            // Each subtable header starts with version, length and coverage; length is also the
            // step to the next subtable.
            const uint16_t length = b.U16(at + 2), coverage = b.U16(at + 4);
            // format 0, horizontal, not minimum values, not cross-stream
            if ((coverage >> 8) == 0 && (coverage & 0x7) == 1) {
                const uint16_t pairs = b.U16(at + 6);
                // Pairs start 14 bytes into the subtable, 6 bytes each; checking them all first
                // avoids a partly loaded subtable.
                b.Check(at + 14, 6 * static_cast<size_t>(pairs));
                for (uint16_t p = 0; p < pairs; ++p) {
                    const size_t pair = at + 14 + 6 * static_cast<size_t>(p);
                    // The left and right glyph read as one 32-bit value form the same key that
                    // Kerning builds; with a repeated pair, the first one stays.
                    m_kerning.emplace(b.U32(pair), b.S16(pair + 4));
                }
            }
            // A length below 6 would not move past the header, so it stops the walk instead of
            // looping in place.
            if (length < 6)
                break;
            at += length;
        }
    } catch (const ShortData &) {
        // a damaged kern table only loses kerning
    }
}

int16_t TFontInformation::Kerning(uint16_t left, uint16_t right) const
{
    if (m_kerning.empty())
        return 0;
    // Key is left shifted 16 bits or right: left 36, right 57 gives 2359353.
    auto it = m_kerning.find(static_cast<uint32_t>(left) << 16 | right);
    return it == m_kerning.end() ? 0 : it->second;
}

// Computes a glyph's box from its outline points, recursing into composite components up to a
// fixed depth; bad loca or glyf data throws EPDFError.
bool TFontInformation::GlyphBounds(uint16_t glyph, int &xMin, int &yMin, int &xMax, int &yMax, int depth) const
{
    // The loca format comes from the head table unchecked, so it is validated here on first use.
    if (IndexToLocFormat != 0 && IndexToLocFormat != 1)
        throw EPDFError(kHeadCorrupt);
    const Table *loca = FindTable("loca"), *glyf = FindTable("glyf");
    const Bytes b(m_data);
    size_t start, end;
    try {
        if (IndexToLocFormat == 0) {
            if ((static_cast<size_t>(glyph) + 1) * 2 + 2 > loca->length)
                throw ShortData();
            // Short loca entries store half the offset: a stored 100 means byte 200 of glyf.
            start = 2u * b.U16(loca->offset + 2u * glyph);
            end = 2u * b.U16(loca->offset + 2u * glyph + 2);
        } else {
            if ((static_cast<size_t>(glyph) + 1) * 4 + 4 > loca->length)
                throw ShortData();
            start = b.U32(loca->offset + 4u * glyph);
            end = b.U32(loca->offset + 4u * glyph + 4);
        }
    } catch (const ShortData &) {
        throw EPDFError(kLocaCorrupt);
    }
    // Entries must ascend and end inside glyf; equal entries mean a glyph with no outline, such as
    // a space.
    if (end < start || end > glyf->length)
        throw EPDFError(kLocaCorrupt);
    if (end == start)
        return false;
    const size_t at = glyf->offset + start;
    try {
        const int16_t contours = b.S16(at);
        bool any = false;
        // The first point seeds the box and later points widen it, so no sentinel extremes are
        // needed.
        auto include = [&](int x, int y) {
            if (!any) {
                xMin = xMax = x;
                yMin = yMax = y;
                any = true;
            } else {
                xMin = std::min(xMin, x);
                xMax = std::max(xMax, x);
                yMin = std::min(yMin, y);
                yMax = std::max(yMax, y);
            }
        };
        if (contours >= 0) {
            // Simple glyph: walk flags and coordinates.
            const size_t endPts = at + 10;
            // The point count is the last contour's end index plus one; end indexes 9 and 19 mean
            // 20 points.
            const uint16_t points = contours == 0 ? 0 : static_cast<uint16_t>(b.U16(endPts + 2 * (contours - 1)) + 1);
            const size_t instructions = endPts + 2 * static_cast<size_t>(contours);
            // Skips the instruction length and the instruction bytes to reach the flags.
            size_t p = instructions + 2 + b.U16(instructions);
            std::vector<uint8_t> flags;
            flags.reserve(points);
            while (flags.size() < points) {
                const uint8_t flag = b.U8(p++);
                flags.push_back(flag);
                // Flag bit 8 adds a count of further copies of the same flag, capped so the flag
                // list never exceeds the point count.
                if (flag & 8) {
                    const uint8_t repeat = b.U8(p++);
                    for (int r = 0; r < repeat && flags.size() < points; ++r)
                        flags.push_back(flag);
                }
            }
            std::vector<int> xs(points), ys(points);
            int x = 0;
            for (size_t i = 0; i < points; ++i) {
                // A short x coordinate is one byte with bit 16 as its sign; for a long coordinate,
                // bit 16 set means no bytes are stored and x is unchanged. Flag 0x12 with byte 5
                // adds 5, flag 0x02 subtracts 5.
                if (flags[i] & 2) {
                    const int dx = b.U8(p++);
                    x += (flags[i] & 16) ? dx : -dx;
                } else if (!(flags[i] & 16)) {
                    x += b.S16(p);
                    p += 2;
                }
                xs[i] = x;
            }
            int y = 0;
            for (size_t i = 0; i < points; ++i) {
                if (flags[i] & 4) {
                    const int dy = b.U8(p++);
                    y += (flags[i] & 32) ? dy : -dy;
                } else if (!(flags[i] & 32)) {
                    y += b.S16(p);
                    p += 2;
                }
                ys[i] = y;
            }
            // The box comes from the decoded points, not from the glyph header's stored box.
            for (size_t i = 0; i < points; ++i)
                include(xs[i], ys[i]);
            return any;
        }
        // Composite glyph: the components' boxes moved by their offsets.
        if (depth > 8)
            return false;
        // Beyond depth 8 a composite counts as empty, which stops components that refer back to
        // themselves.
        size_t p = at + 10;
        for (;;) {
            const uint16_t flags = b.U16(p), component = b.U16(p + 2);
            p += 4;
            int dx = 0, dy = 0;
            // Flag bit 1 selects 16-bit arguments, otherwise two signed bytes.
            if (flags & 1) {
                dx = b.S16(p);
                dy = b.S16(p + 2);
                p += 4;
            } else {
                dx = static_cast<int8_t>(b.U8(p));
                dy = static_cast<int8_t>(b.U8(p + 1));
                p += 2;
            }
            if (!(flags & 2))
                dx = dy = 0; // point-matched components: no offset known here
            double scaleX = 1, scaleY = 1;
            if (flags & 8) {
                // Scales are 2.14 fixed point, so 16384 is 1.0 and 8192 is 0.5. In the 2x2 form,
                // only the first and fourth values are used, as the x and y scales.
                scaleX = scaleY = b.S16(p) / 16384.0;
                p += 2;
            } else if (flags & 0x40) {
                scaleX = b.S16(p) / 16384.0;
                scaleY = b.S16(p + 2) / 16384.0;
                p += 4;
            } else if (flags & 0x80) {
                scaleX = b.S16(p) / 16384.0;
                scaleY = b.S16(p + 6) / 16384.0;
                p += 8;
            }
            int cxMin, cyMin, cxMax, cyMax;
            // Only the component box corners are scaled and moved: a corner x of 600 at scale 0.5
            // with dx 100 becomes 400.
            if (GlyphBounds(component, cxMin, cyMin, cxMax, cyMax, depth + 1)) {
                include(static_cast<int>(cxMin * scaleX) + dx, static_cast<int>(cyMin * scaleY) + dy);
                include(static_cast<int>(cxMax * scaleX) + dx, static_cast<int>(cyMax * scaleY) + dy);
            }
            // Flag bit 0x20 says another component follows.
            if (!(flags & 0x20))
                break;
        }
        return any;
    } catch (const ShortData &) {
        throw EPDFError(kLocaCorrupt);
    }
}

// Measures x-height, cap height and stem width from the glyphs of 'x', 'E' and 'l', with fallbacks
// when a glyph is missing or empty.
void TFontInformation::ReadGlyphMetrics()
{
    // Loads the cmap when the flags did not ask for it, since GlyphIndex needs the segments.
    if (m_endCodes.empty())
        ReadCmap();
    int xMin, yMin, xMax, yMax;
    // Uses the top of 'x'; without it, half of WinAscent stands in: 1900 gives 950.
    if (uint16_t g = GlyphIndex(U'x'); g && GlyphBounds(g, xMin, yMin, xMax, yMax))
        XHeight = yMax;
    else
        XHeight = WinAscent / 2;
    if (uint16_t g = GlyphIndex(U'E'); g && GlyphBounds(g, xMin, yMin, xMax, yMax))
        CapHeight = yMax;
    else
        CapHeight = WinAscent;
    // The width of 'l' stands for the stem; without it a tenth of the em is used: 2048 gives 204.
    if (uint16_t g = GlyphIndex(U'l'); g && GlyphBounds(g, xMin, yMin, xMax, yMax))
        StemWidth = xMax - xMin;
    else
        StemWidth = UnitsPerEm / 10;
    HasGlyphMetrics = true;
}

// Asks fontconfig for the best outline font of the requested face, restricted to TrueType, and
// returns its file and face index; no match throws.
std::pair<std::string, int> TFontInformation::FindFontFile(const std::string &family, int weight, bool italic)
{
    // fontconfig calls are serialised through this one lock.
    static std::mutex lock;
    std::lock_guard guard(lock);
    FcConfig *config = FcConfigGetCurrent();
    if (!config && !FcInit())
        throw EPDFError("fontconfig could not be initialised");
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    // Converts the CSS-style weight (100 to 900) into fontconfig's own weight scale.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // Only TrueType outlines can be measured and named in the PDF.
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8 *>("TrueType"));
    // Applies configured and default substitutions so the pattern is complete before matching.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        throw EPDFError("No font found for " + family);
    FcChar8 *file = nullptr;
    int index = 0;
    std::string path;
    // The file string belongs to the match pattern, so it is copied before the pattern is
    // destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char *>(file);
    // A match without a face index keeps index 0, the first face.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    if (path.empty())
        throw EPDFError("No font found for " + family);
    return {path, index};
}

// Caches parsed fonts per file and face, so each file is read and parsed once while the program
// runs.
std::shared_ptr<const TFontInformation> TFontInformation::ForFile(const std::string &path, int faceIndex)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::shared_ptr<const TFontInformation>> cache;
    {
        // The lock is released while the file is read and parsed, so slow loads do not block other
        // lookups; a failing load caches nothing, so a later call tries again.
        std::lock_guard guard(lock);
        auto it = cache.find({path, faceIndex});
        if (it != cache.end())
            return it->second;
    }
    auto info = std::make_shared<const TFontInformation>(ReadWholeFile(path), fifAll, faceIndex, path);
    std::lock_guard guard(lock);
    // If another thread stored the same key meanwhile, emplace keeps that entry and both callers
    // get the same object.
    return cache.emplace(std::make_pair(path, faceIndex), info).first->second;
}

std::shared_ptr<const TFontInformation> TFontInformation::ForFace(const std::string &family, int weight, bool italic)
{
    // Font matching is slow next to measuring text, and the answer for a face does not change
    // while the program runs.
    static std::mutex lock;
    static std::map<std::tuple<std::string, int, bool>, std::shared_ptr<const TFontInformation>> faces;
    const auto key = std::make_tuple(family, weight, italic);
    {
        std::lock_guard guard(lock);
        if (auto it = faces.find(key); it != faces.end())
            return it->second;
    }
    // Several requests can resolve to the same file; ForFile's cache makes them share one parsed
    // font.
    const auto [path, index] = FindFontFile(family, weight, italic);
    auto info = ForFile(path, index);
    std::lock_guard guard(lock);
    // A concurrent identical request may already have stored an entry; both still hold the object
    // ForFile returned for that file.
    faces.emplace(key, info);
    return info;
}
