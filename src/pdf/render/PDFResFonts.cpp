// Fonts: glyph names, the standard 14 metrics, embedded TrueType/Type 1/CFF programs, installed
// substitutes, simple, composite and Type 3 fonts.
#include "pdf/render/PDFResources.h"

#include "base/AsciiText.h"
#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFEncodings.h"
#include "pdf/render/PDFResourceValues.h"

#include <QFont>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

using namespace pdfres;

// Glyph names and embedded TrueType programs

std::shared_ptr<const TTextSearchTrie> PDFDataTable(const std::string &name, std::string &problem)
{
    // A failure to load the named data table becomes nullptr, with the reason in problem, so
    // callers can report it and continue.
    try {
        return TTextSearchTrie::PDFData(name);
    } catch (const std::exception &e) {
        problem = e.what();
        return nullptr;
    }
}

// Maps a standard-14 name or a common alias (Arial, TimesNewRoman, CourierNew with style suffixes)
// to the name of its width table; std::nullopt means the font is not standard.
std::optional<std::string> PDFStandardFontTable(std::string baseFont)
{
    // The Courier family maps to an empty table name: its widths are fixed pitch and need no
    // table, as StandardWidth shows.
    static const std::map<std::string, std::string, std::less<>> tables = {
        {"Courier", ""},
        {"Courier-Bold", ""},
        {"Courier-Oblique", ""},
        {"Courier-BoldOblique", ""},
        {"CourierNew", ""},
        {"CourierNew,Bold", ""},
        {"CourierNew,Italic", ""},
        {"CourierNew,BoldItalic", ""},
        {"Helvetica", "HELVETICA"},
        {"Helvetica-Bold", "HELVETICABOLD"},
        {"Helvetica-Oblique", "HELVETICAOBLIQUE"},
        {"Helvetica-BoldOblique", "HELVETICABOLDOBLIQUE"},
        {"Arial", "HELVETICA"},
        {"Arial,Bold", "HELVETICABOLD"},
        {"Arial,Italic", "HELVETICAOBLIQUE"},
        {"Arial,BoldItalic", "HELVETICABOLDOBLIQUE"},
        {"Times-Roman", "TIMESROMAN"},
        {"Times-Bold", "TIMESBOLD"},
        {"Times-Italic", "TIMESITALIC"},
        {"Times-BoldItalic", "TIMESBOLDITALIC"},
        {"TimesNewRoman", "TIMESROMAN"},
        {"TimesNewRoman,Bold", "TIMESBOLD"},
        {"TimesNewRoman,Italic", "TIMESITALIC"},
        {"TimesNewRoman,BoldItalic", "TIMESBOLDITALIC"},
        {"Symbol", "SYMBOL"},
        {"ZapfDingbats", "ZAPFDINGBATS"},
    };
    auto it = tables.find(baseFont);
    if (it == tables.end())
        return std::nullopt;
    return it->second;
}

// Returns 0 when the name is unknown. Tries the GLYPHS table first, then the uniXXXX form, then u
// followed by four to six hex digits.
char32_t PDFGlyphNameToUnicode(const std::string &fullName)
{
    // Everything from the first dot is dropped: "a.sc" becomes "a", and ".notdef" becomes empty
    // and yields 0.
    std::string name = fullName.substr(0, fullName.find('.'));
    if (name.empty())
        return 0;
    std::string problem;
    if (auto glyphs = PDFDataTable("GLYPHS", problem))
        if (auto c = glyphs->Find(name))
            return static_cast<char32_t>(*c);
    // hex reads len hex digits starting at from; it returns -1 if the string is too short or a
    // character isn't a hex digit.
    auto hex = [](const std::string &s, std::size_t from, std::size_t len) -> long {
        if (s.size() < from + len)
            return -1;
        long v = 0;
        for (std::size_t i = from; i < from + len; ++i) {
            const char c = s[i];
            const int d = HexDigitValue(static_cast<unsigned char>(c));
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    };
    // Only the first four digits after "uni" count, so "uni00410042" yields 0x41.
    if (name.rfind("uni", 0) == 0 && name.size() >= 7) {
        const long v = hex(name, 3, 4);
        if (v >= 0)
            return static_cast<char32_t>(v);
    }
    // Four to six hex digits after "u", at most 0x10FFFF, so "u1F600" yields 0x1F600. Names
    // starting "uni" fail here because 'n' is not a hex digit.
    if (name[0] == 'u' && name.size() >= 5 && name.size() <= 7) {
        const long v = hex(name, 1, name.size() - 1);
        if (v >= 0 && v <= 0x10FFFF)
            return static_cast<char32_t>(v);
    }
    return 0;
}

namespace {

// Big-endian readers for font table fields; the caller must make sure the bytes exist.
uint16_t be16(const char *p)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1]));
}

uint32_t be32(const char *p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }

// Atomic counter, so fonts built concurrently still get distinct names.
std::atomic<unsigned> g_fontSerial{0};

} // namespace

// Checks the table directory, loads the program at pixel size 1000 so advances and outlines come
// out in thousandths, and then indexes its cmap. Any failure throws EPDFRenderError.
TEmbeddedTTFont::TEmbeddedTTFont(const std::string &data, const std::string &fontName)
{
    // The table directory must name the tables every TrueType rasteriser needs.
    bool head = false, hhea = false, maxp = false;
    if (data.size() >= 12) {
        // numTables is at offset 4, and 16-byte table records follow the 12-byte header, each
        // starting with its 4-byte tag. The loop stops at the first record that would overrun the
        // data.
        const unsigned tables = be16(data.data() + 4);
        for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= data.size(); ++i) {
            const std::string tag = data.substr(12 + 16 * i, 4);
            head |= tag == "head";
            hhea |= tag == "hhea";
            maxp |= tag == "maxp";
        }
    }
    if (!head)
        throw EPDFRenderError("No head found in embedded font " + fontName);
    if (!hhea)
        throw EPDFRenderError("No hhea found in embedded font " + fontName);
    if (!maxp)
        throw EPDFRenderError("No maxp found in embedded font " + fontName);
    char unique[16];
    // Serial+1 as eight hex digits after "X", so the first font is "X00000001"; the 10 characters
    // with the terminator fit the 16-byte buffer.
    std::snprintf(unique, sizeof unique, "X%8.8x", g_fontSerial.fetch_add(1) + 1);
    m_uniqueName = unique;
    m_font.loadFromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())), 1000, QFont::PreferNoHinting);
    if (!m_font.isValid())
        throw EPDFRenderError("Embedded font cannot be loaded: " + fontName);
    ReadCmap(m_font.fontTable("cmap"));
}

// Fills three code-to-glyph maps from the cmap subtables: (3,1)/(3,10) Unicode, (3,0) symbol and
// (1,0) Macintosh. Formats 0, 4, 6 and 12 are read; other formats are skipped.
void TEmbeddedTTFont::ReadCmap(const QByteArray &table)
{
    const char *t = table.constData();
    const std::size_t size = static_cast<std::size_t>(table.size());
    if (size < 4)
        return;
    // The header is version then subtable count; each 8-byte record holds platform, encoding and a
    // 32-bit offset from the start of the table.
    const unsigned count = be16(t + 2);
    for (unsigned i = 0; i < count && 4 + 8 * (i + 1) <= size; ++i) {
        const unsigned platform = be16(t + 4 + 8 * i), encoding = be16(t + 6 + 8 * i);
        const std::size_t offset = be32(t + 8 + 8 * i);
        std::unordered_map<unsigned, unsigned> *target = nullptr;
        if (platform == 3 && (encoding == 1 || encoding == 10))
            target = &m_cmap31;
        else if (platform == 3 && encoding == 0)
            target = &m_cmap30;
        else if (platform == 1 && encoding == 0)
            target = &m_cmap10;
        // The first usable subtable for each map wins; a later one for a map that is already
        // filled is ignored.
        if (!target || offset + 6 > size || !target->empty())
            continue;
        const char *s = t + offset;
        const unsigned format = be16(s);
        // Format 0 holds 256 one-byte glyph ids after a 6-byte header, 262 bytes in all.
        if (format == 0 && offset + 262 <= size) {
            for (unsigned c = 0; c < 256; ++c)
                (*target)[c] = static_cast<unsigned char>(s[6 + c]);
        } else if (format == 4) {
            // Segment data is bounded by the subtable's declared length, cut to the bytes actually
            // present.
            const std::size_t length = std::min<std::size_t>(be16(s + 2), size - offset);
            // The stored value is segCountX2, hence the halving. The arrays follow in order: end
            // codes at 14, a 2-byte pad, start codes, deltas and range offsets.
            const unsigned segments = be16(s + 6) / 2;
            if (14 + 8 * segments + 2 > length)
                continue;
            const char *ends = s + 14, *starts = ends + 2 * segments + 2, *deltas = starts + 2 * segments,
                       *ranges = deltas + 2 * segments;
            for (unsigned k = 0; k < segments; ++k) {
                const unsigned end = be16(ends + 2 * k), start = be16(starts + 2 * k);
                const unsigned delta = be16(deltas + 2 * k), rangeOffset = be16(ranges + 2 * k);
                // Code 0xFFFF is never mapped; it is the final segment's sentinel.
                for (unsigned c = start; c <= end && c != 0xFFFF; ++c) {
                    unsigned glyph;
                    if (rangeOffset == 0) {
                        // Delta arithmetic is modulo 65536: with delta 0xFFE3, code 0x41 maps to
                        // glyph 0x24.
                        glyph = (c + delta) & 0xFFFF;
                    } else {
                        // A range offset counts from its own slot in the array, so the glyph id
                        // lies rangeOffset + 2·(c − start) bytes past that slot.
                        const std::size_t at =
                            static_cast<std::size_t>(ranges + 2 * k - s) + rangeOffset + 2 * (c - start);
                        if (at + 2 > length)
                            break;
                        glyph = be16(s + at);
                        if (glyph)
                            glyph = (glyph + delta) & 0xFFFF;
                    }
                    // Glyph 0 is the missing glyph and is not stored, so a lookup for it finds
                    // nothing and returns 0.
                    if (glyph)
                        (*target)[c] = glyph;
                }
            }
        } else if (format == 6) {
            // Format 6 has the first code at 6, the entry count at 8, and one 2-byte glyph per
            // consecutive code from offset 10.
            const unsigned first = be16(s + 6), n = be16(s + 8);
            for (unsigned k = 0; k < n && offset + 10 + 2 * (k + 1) <= size; ++k)
                (*target)[first + k] = be16(s + 10 + 2 * k);
        } else if (format == 12 && offset + 16 <= size) {
            // Format 12 has the group count at 12, then 12-byte groups of start code, end code and
            // starting glyph. Groups, and codes per group, are each capped at 65536.
            const uint32_t groups = be32(s + 12);
            for (uint32_t g = 0; g < groups && offset + 16 + 12 * (g + 1) <= size && g < 65536; ++g) {
                const uint32_t start = be32(s + 16 + 12 * g), end = be32(s + 20 + 12 * g),
                               glyph = be32(s + 24 + 12 * g);
                for (uint32_t c = start; c <= end && c - start < 65536; ++c)
                    (*target)[c] = glyph + (c - start);
            }
        }
    }
}

// Only the (3,1)/(3,10) map holds Unicode; 0 means no glyph.
unsigned TEmbeddedTTFont::GlyphForUnicode(char32_t unicode) const
{
    auto it = m_cmap31.find(unicode);
    return it != m_cmap31.end() ? it->second : 0;
}

// Tries the code and its images in the 0xF000, 0xF100 and 0xF200 pages of the (3,0) map (0x41,
// 0xF041, 0xF141, 0xF241), then the Macintosh map, then the Unicode map.
unsigned TEmbeddedTTFont::GlyphForSymbolCode(unsigned code) const
{
    for (unsigned candidate : {code, 0xF000 | code, 0xF100 | code, 0xF200 | code}) {
        auto it = m_cmap30.find(candidate);
        if (it != m_cmap30.end())
            return it->second;
    }
    auto it = m_cmap10.find(code);
    if (it != m_cmap10.end())
        return it->second;
    it = m_cmap31.find(code);
    return it != m_cmap31.end() ? it->second : 0;
}

// ---------------------------------------------------------------------------------------------
// Fonts

std::vector<TPDFCharCode> TPDFResFont::Codes(const std::string &bytes) const
{
    // Simple fonts use one byte per code, each with length 1, so there are as many codes as bytes.
    std::vector<TPDFCharCode> codes;
    codes.reserve(bytes.size());
    for (unsigned char c : bytes)
        codes.push_back({c, 1});
    return codes;
}

// Outlines are cached by code. A missing glyph is cached as an empty path and returned as nullptr,
// so it is not looked up again.
const QPainterPath *TPDFResFont::CachedOutline(unsigned code, unsigned glyph, const QRawFont &font)
{
    auto it = m_outlines.find(code);
    if (it != m_outlines.end())
        return it->second.isEmpty() ? nullptr : &it->second;
    QPainterPath path;
    // Glyphs come at pixel size 1000 with y pointing down; scaling by 0.001 and flipping y gives a
    // one-unit em with y pointing up.
    if (font.isValid() && glyph)
        path = QTransform::fromScale(0.001, -0.001).map(font.pathForGlyph(glyph));
    // The caller uses an outline before asking for the next, so a full cache may start over.
    if (m_outlines.size() >= pdflimits::kGlyphCacheEntries)
        m_outlines.clear();
    // The returned pointer refers into the cache; a later call that clears the cache invalidates
    // it.
    auto &stored = m_outlines[code] = path;
    return stored.isEmpty() ? nullptr : &stored;
}

namespace {

// Installed family for a PDF font name: the standard 14 by their names, others by the name
// itself (fontconfig substitutes), "Arial" when nothing is known.
QRawFont installedFont(std::string baseName, bool bold, bool italic, bool fixedPitch, bool serif)
{
    // A six-letter subset prefix followed by '+', as in "ABCDEF+Garamond", is dropped.
    const std::size_t plus = baseName.find('+');
    if (plus == 6)
        baseName = baseName.substr(7);
    std::string lower = baseName;
    // Style words in the lower-cased name add bold or italic to what the flags already say.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    bold = bold || lower.find("bold") != std::string::npos || lower.find("black") != std::string::npos ||
           lower.find("heavy") != std::string::npos;
    italic = italic || lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
    QString family;
    if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos || fixedPitch)
        family = "Courier";
    else if (lower.find("times") != std::string::npos || lower.find("roman") != std::string::npos)
        family = "Times";
    else if (lower.find("helvetica") != std::string::npos || lower.find("arial") != std::string::npos)
        family = "Helvetica";
    else if (lower.find("symbol") != std::string::npos)
        family = "Symbol";
    else if (lower.find("dingbats") != std::string::npos)
        family = "Dingbats";
    else {
        // Other families use the name up to the first ',' or '-', so "Garamond-Bold" asks for
        // "Garamond". An empty remainder asks for Arial, or Times for a serif font.
        std::string plain = baseName.substr(0, baseName.find_first_of(",-"));
        family = QString::fromStdString(plain.empty() ? "Arial" : plain);
        if (serif && plain.empty())
            family = "Times";
    }
    QFont font(family);
    // The style hint lets the font system pick a monospace, serif or sans substitute when the
    // family isn't installed.
    font.setStyleHint(fixedPitch ? QFont::Monospace : serif ? QFont::Serif : QFont::SansSerif, QFont::PreferOutline);
    font.setBold(bold);
    font.setItalic(italic);
    // Pixel size 1000 puts advances and outlines in thousandths of an em, the unit PDF widths use.
    font.setPixelSize(1000);
    font.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(font);
    // Falls back to Arial; the result may still be invalid, which callers test with isValid.
    if (!raw.isValid()) {
        QFont fallback("Arial");
        fallback.setPixelSize(1000);
        fallback.setBold(bold);
        fallback.setItalic(italic);
        raw = QRawFont::fromFont(fallback);
    }
    return raw;
}

// A named base encoding replaces all 256 names; Differences then replace single codes. hasEncoding
// is set only when one of these applies, and an unknown base name leaves names unchanged.
void applyEncoding(TPDFReader &doc, TPDFObject *encoding, std::string (&names)[256], bool &hasEncoding)
{
    encoding = doc.Resolve(encoding);
    std::string base;
    TPDFArray *differences = nullptr;
    if (auto *n = dynamic_cast<TPDFName *>(encoding)) {
        base = n->Value;
    } else if (auto *d = dynamic_cast<TPDFDictionary *>(encoding)) {
        base = nameOf(doc, d->Find("BaseEncoding"));
        differences = doc.ResolveAs<TPDFArray>(d->Find("Differences"));
    }
    if (const char *const *table = pdfenc::Encoding(base)) {
        hasEncoding = true;
        for (int i = 0; i < 256; ++i)
            names[i] = table[i];
    }
    if (differences) {
        hasEncoding = true;
        // Each number sets the next code, and each name takes that code and advances it: [65 /A /B
        // 200 /x] names 65 A, 66 B and 200 x.
        int code = 0;
        for (int i = 0; i < differences->Count(); ++i) {
            TPDFObject *item = doc.Resolve(differences->Item(i));
            if (auto *n = dynamic_cast<TPDFNumeric *>(item)) {
                // Codes are 0..255; any other number names no code until the next number.
                const long double v = n->AsFloat();
                code = v >= 0 && v < 256 ? static_cast<int>(v) : 256;
            } else if (auto *name = dynamic_cast<TPDFName *>(item)) {
                if (code >= 0 && code < 256)
                    names[code] = name->Value;
                ++code;
            }
        }
    }
}

// ToUnicode CMaps: "bfchar" and "bfrange" sections.
std::unordered_map<unsigned, char32_t> readToUnicode(TPDFReader &doc, TPDFObject *object)
{
    // Only bfchar and bfrange mappings are kept. A missing stream or unreadable data yields an
    // empty map, and a syntax error keeps what was read before it.
    std::unordered_map<unsigned, char32_t> map;
    auto *stream = doc.ResolveAs<TPDFDictionary>(object);
    if (!stream || stream->GetStreamState() == pssNone)
        return map;
    std::string data;
    try {
        data = doc.StreamData(*stream);
    } catch (const std::exception &) {
        return map;
    }
    // Source codes are big-endian, up to four bytes: <0041> is 0x41 and <01A2> is 0x1A2.
    auto codeOf = [](const std::string &s) {
        unsigned v = 0;
        for (std::size_t i = 0; i < s.size() && i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(s[i]);
        return v;
    };
    // A leading surrogate pair is combined, so <D83DDE00> gives 0x1F600; otherwise the first
    // UTF-16 unit is taken, or the only byte. Longer destinations keep only their first character.
    auto unicodeOf = [](const std::string &s) -> char32_t {
        if (s.size() >= 4) {
            const unsigned hi = static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
            const unsigned lo = static_cast<unsigned char>(s[2]) << 8 | static_cast<unsigned char>(s[3]);
            if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000)
                return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
        }
        if (s.size() >= 2)
            return static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
        return s.empty() ? 0 : static_cast<unsigned char>(s[0]);
    };
    try {
        TPDFLexer lexer(data);
        std::vector<TPDFToken> operands;
        // The guard bounds the number of tokens read.
        for (int guard = 0; guard < 1000000; ++guard) {
            TPDFToken t = lexer.Next();
            if (t.Kind == TPDFTokenKind::End)
                break;
            if (t.Kind == TPDFTokenKind::Keyword && t.Text == "endbfchar") {
                // Operands come in source/destination pairs; an odd leftover string is dropped.
                for (std::size_t i = 0; i + 1 < operands.size(); i += 2)
                    map[codeOf(operands[i].Text)] = unicodeOf(operands[i + 1].Text);
                operands.clear();
            } else if (t.Kind == TPDFTokenKind::Keyword && t.Text == "endbfrange") {
                // Operands come in triples of low, high and first destination: <0020> <0022>
                // <0041> maps 0x20..0x22 to A, B, C. Reversed ranges and ranges of more than 65536
                // codes are skipped.
                for (std::size_t i = 0; i + 2 < operands.size(); i += 3) {
                    const unsigned lo = codeOf(operands[i].Text), hi = codeOf(operands[i + 1].Text);
                    if (hi < lo || hi - lo > 65535)
                        continue;
                    const char32_t first = unicodeOf(operands[i + 2].Text);
                    // Counted, not compared against hi: a range ending at <FFFFFFFF> would wrap.
                    for (unsigned k = 0; k <= hi - lo; ++k)
                        map[lo + k] = first + k;
                }
                operands.clear();
            } else if (t.Kind == TPDFTokenKind::HexString || t.Kind == TPDFTokenKind::String) {
                operands.push_back(t);
            } else if (t.Kind == TPDFTokenKind::ArrayOpen) {
                // bfrange with an array of destinations: take the first as the start
                TPDFToken first = lexer.Next();
                while (true) {
                    TPDFToken n = lexer.Next();
                    if (n.Kind == TPDFTokenKind::ArrayClose || n.Kind == TPDFTokenKind::End)
                        break;
                }
                operands.push_back(first);
            } else if (t.Kind == TPDFTokenKind::Keyword) {
                // Any other keyword, such as begincodespacerange, discards pending strings, so
                // codespace ranges are never read as mappings.
                operands.clear();
            }
        }
    } catch (const EPDFSyntaxError &) {
    }
    return map;
}

// Returns the decoded stream named by key. It is empty when there is no descriptor, no such entry,
// or the entry is not a stream.
std::string fontProgram(TPDFReader &doc, TPDFDictionary *descriptor, const char *key)
{
    if (!descriptor)
        return {};
    auto *stream = doc.ResolveAs<TPDFDictionary>(descriptor->Find(key));
    if (!stream || stream->GetStreamState() == pssNone)
        return {};
    return doc.StreamData(*stream);
}

} // namespace

// Chooses a font program, derives 256 glyph names and code points, and reads the widths; for
// installed substitutes it also sets standard metrics and a condensation factor. Exceptions from
// an embedded TrueType program propagate to the caller.
TPDFResFontType1::TPDFResFontType1(TPDFReader &doc, TPDFDictionary *font, bool trueType) : m_trueType(trueType)
{
    Dictionary = font;
    const std::string baseFont = nameOf(doc, font->Find("BaseFont"));
    auto *descriptor = doc.ResolveAs<TPDFDictionary>(font->Find("FontDescriptor"));
    // 32 has the value-4 bit clear, so a font without a descriptor counts as non-symbolic.
    const int flags = descriptor ? fontFlags(doc, descriptor) : 32;
    m_symbolic = (flags & 4) != 0;

    // The font program first (embedded TrueType, embedded Type1/CFF, or later an installed family):
    // a Type1/CFF program's own encoding is the base of the codes.
    const std::string trueTypeProgram = fontProgram(doc, descriptor, "FontFile2");
    // FontFile and then FontFile3 are tried only when there is no FontFile2. The first that loads
    // is used, and its own glyph names and encoding are parsed.
    bool embeddedType1 = false;
    if (trueTypeProgram.empty()) {
        for (const char *key : {"FontFile", "FontFile3"}) {
            std::string program = fontProgram(doc, descriptor, key);
            if (program.empty())
                continue;
            m_font.loadFromData(QByteArray(program.data(), static_cast<qsizetype>(program.size())), 1000,
                                QFont::PreferNoHinting);
            if (m_font.isValid()) {
                m_programNames = std::string(key) == "FontFile" ? pdfenc::FontProgramNames::FromType1(program)
                                                                : pdfenc::FontProgramNames::FromCFF(program);
                embeddedType1 = true;
                break;
            }
        }
    }

    // Glyph names: the font's implicit encoding (an embedded program's built-in one), then "Encoding".
    std::string lower = baseFont;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Symbol and Dingbats fonts get their own encodings, TrueType fonts get WinAnsi, and all
    // others get Standard.
    const char *const *builtin = pdfenc::Encoding(lower.find("symbol") != std::string::npos     ? "SymbolEncoding"
                                                  : lower.find("dingbats") != std::string::npos ? "ZapfDingbatsEncoding"
                                                  : trueType                                    ? "WinAnsiEncoding"
                                                                                                : "StandardEncoding");
    // An embedded program's own encoding outranks the built-in one; the dictionary's Encoding is
    // then applied on top of either.
    for (int i = 0; i < 256; ++i)
        m_names[i] = m_programNames.HasEncoding() ? m_programNames.EncodedName(static_cast<unsigned>(i)) : builtin[i];
    applyEncoding(doc, font->Find("Encoding"), m_names, m_hasEncoding);
    const auto toUnicode = readToUnicode(doc, font->Find("ToUnicode"));
    if (std::string problem; !PDFDataTable("GLYPHS", problem))
        Diagnostics.push_back(problem + "; glyph names other than uniXXXX are not understood");
    // A code point from the glyph name wins; ToUnicode is consulted only for codes whose name
    // gives none.
    for (int i = 0; i < 256; ++i) {
        m_unicode[i] = PDFGlyphNameToUnicode(m_names[i]);
        if (!m_unicode[i]) {
            auto it = toUnicode.find(static_cast<unsigned>(i));
            m_unicode[i] = it != toUnicode.end() ? it->second : 0;
        }
    }

    if (auto *widths = doc.ResolveAs<TPDFArray>(font->Find("Widths"))) {
        m_hasWidths = true;
        // FirstChar is read as an integer within ±2^24. At most 256 widths are kept, one per code
        // starting at FirstChar.
        m_firstChar = pdflimits::ToInt(numberOf(doc, font->Find("FirstChar"), 0), -(1 << 24), 1 << 24, 0);
        for (int i = 0; i < widths->Count() && i < 256; ++i)
            m_widths.push_back(numberOf(doc, widths->Item(i)));
    }
    if (descriptor && descriptor->Find("MissingWidth")) {
        m_missingWidth = numberOf(doc, descriptor->Find("MissingWidth"), 0);
        m_hasMissingWidth = true;
    }

    // An embedded TrueType program makes this a TrueType font even when the subtype says
    // otherwise, and skips standard metrics and condensation.
    if (!trueTypeProgram.empty()) {
        m_embedded = std::make_unique<TEmbeddedTTFont>(trueTypeProgram, baseFont);
        m_trueType = true;
        return;
    }
    if (embeddedType1) {
        m_fontIsEmbedded = true;
        return;
    }
    // A standard font drawn with an installed family keeps the standard metrics, whatever the
    // substitute's own advances.
    if (auto table = PDFStandardFontTable(baseFont)) {
        std::string problem;
        // Courier needs no data. Any other table that fails to load leaves the font non-standard,
        // so the substitute's advances are used.
        if (table->empty())
            m_standard = true; // Courier
        else if ((m_standardWidths = PDFDataTable(*table, problem)))
            m_standard = true;
        else
            Diagnostics.push_back(problem + "; the installed font's widths are used");
    }
    // Bold when FontWeight is at least 600 or flag 0x40000 is set; flags 64, 1 and 2 give italic,
    // fixed pitch and serif.
    const double weight = descriptor ? numberOf(doc, descriptor->Find("FontWeight"), 400) : 400;
    m_font = installedFont(baseFont, weight >= 600 || (flags & 0x40000), (flags & 64) != 0, (flags & 1) != 0,
                           (flags & 2) != 0);
    // A substitute wider than the font it stands for is condensed until each of its lower-case
    // letters fits the document's width for it, so that glyphs placed at those widths neither
    // overlap nor hide the spaces.
    if (m_hasWidths && m_font.isValid()) {
        // The ratio is the smallest value of document width over substitute advance across
        // lower-case letters. A width of 500 against an advance of 556 gives about 0.90, which is
        // stored; ratios of 0.95 or more leave m_condensation unchanged, and none goes below 0.25.
        double ratio = 1;
        for (unsigned code = 0; code < 256; ++code) {
            const int index = static_cast<int>(code) - m_firstChar;
            if (m_unicode[code] < U'a' || m_unicode[code] > U'z' || index < 0 ||
                index >= static_cast<int>(m_widths.size()) || m_widths[static_cast<std::size_t>(index)] <= 0)
                continue;
            // At this point m_font is set and there is no m_embedded, so GlyphOf resolves through
            // the installed family.
            const unsigned glyph = GlyphOf(code);
            const QList<QPointF> advances =
                glyph ? m_font.advancesForGlyphIndexes(QList<quint32>{glyph}) : QList<QPointF>();
            if (advances.isEmpty() || advances.front().x() <= 0)
                continue;
            ratio = std::min(ratio, m_widths[static_cast<std::size_t>(index)] /
                                        (advances.front().x() * 1000.0 / m_font.pixelSize()));
        }
        if (ratio < 0.95)
            m_condensation = std::max(0.25, ratio);
    }
}

// Returns 0 for no glyph; codes above 255 have none.
unsigned TPDFResFontType1::GlyphOf(unsigned code) const
{
    if (code > 255)
        return 0;
    if (m_embedded) {
        // A symbolic TrueType font is addressed by its codes; a text font by Unicode.
        if (m_symbolic || !m_embedded->HasUnicodeCmap() || (!m_hasEncoding && m_symbolic)) {
            if (unsigned g = m_embedded->GlyphForSymbolCode(code))
                return g;
        }
        if (m_unicode[code])
            if (unsigned g = m_embedded->GlyphForUnicode(m_unicode[code]))
                return g;
        // Last resort when the Unicode lookup fails: the code itself through the symbol, Macintosh
        // and Unicode maps.
        return m_embedded->GlyphForSymbolCode(code);
    }
    // An embedded program is addressed by glyph name; Unicode serves names it does not have.
    if (m_fontIsEmbedded && !m_names[code].empty())
        if (unsigned g = m_programNames.Glyph(m_names[code]))
            return g;
    char32_t unicode = m_unicode[code];
    // Code 0x41 with no known name is thus looked up as U+0041 in the installed family; an
    // embedded program gets no such guess.
    if (!unicode && !m_fontIsEmbedded)
        unicode = code; // unknown names in installed fonts: try the code itself
    if (!unicode)
        return 0;
    // The installed family is addressed by text, so the lookup goes through a one-character string
    // and takes its first glyph.
    const QString text = QString::fromUcs4(&unicode, 1);
    const QList<quint32> glyphs = m_font.glyphIndexesForString(text);
    return glyphs.isEmpty() ? 0 : glyphs.front();
}

// Looks the width up by glyph name. It is nullopt unless the font is standard and the name is in
// its table; the Courier family gives 600 for every code.
std::optional<double> TPDFResFontType1::StandardWidth(unsigned code) const
{
    if (!m_standard || code > 255)
        return std::nullopt;
    if (!m_standardWidths) // the Courier family: fixed pitch
        return 600;
    if (auto width = m_standardWidths->Find(m_names[code]))
        return *width;
    return std::nullopt;
}

// Checks, in order: the Widths entry; outside Widths, MissingWidth if given or if the font isn't
// standard; the standard metric; the font's own advance. With FirstChar 32 and 95 widths, codes
// 32..126 are covered, and code 200 of a standard Helvetica without MissingWidth falls to its
// standard metric.
double TPDFResFontType1::Width(unsigned code) const
{
    if (m_hasWidths) {
        const int index = static_cast<int>(code) - m_firstChar;
        if (index >= 0 && index < static_cast<int>(m_widths.size()))
            return m_widths[static_cast<std::size_t>(index)];
        // Outside the font's own widths a standard font still has its standard metrics.
        if (m_hasMissingWidth || !m_standard)
            return m_missingWidth;
    }
    if (auto width = StandardWidth(code))
        return *width;
    // No standard width known: the installed family's own advance.
    const QRawFont &font = m_embedded ? m_embedded->Font() : m_font;
    const unsigned glyph = GlyphOf(code);
    if (!glyph || !font.isValid())
        return m_missingWidth;
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph});
    // The advance is rescaled by the pixel size so that it comes out in thousandths.
    return advances.isEmpty() ? m_missingWidth : advances.front().x() * 1000.0 / font.pixelSize();
}

// Uses the embedded TrueType font when there is one, otherwise the embedded or installed family
// held in m_font.
const QPainterPath *TPDFResFontType1::Outline(unsigned code)
{
    return CachedOutline(code, GlyphOf(code), m_embedded ? m_embedded->Font() : m_font);
}

// Widths and the CID-to-glyph map come from the first descendant font. The program is an embedded
// TrueType, an embedded CFF or an installed substitute, tried in that order; a missing descendant
// throws.
TPDFResFontType0::TPDFResFontType0(TPDFReader &doc, TPDFDictionary *font)
{
    Dictionary = font;
    const std::string baseFont = nameOf(doc, font->Find("BaseFont"));
    TPDFDictionary *cidFont = nullptr;
    if (auto *descendants = doc.ResolveAs<TPDFArray>(font->Find("DescendantFonts")))
        cidFont = doc.ResolveAs<TPDFDictionary>(descendants->Item(0));
    if (!cidFont)
        throw EPDFRenderError("Type0 font without descendant font: " + baseFont);
    // DW, 1000 when absent, serves every CID without a W entry.
    m_defaultWidth = numberOf(doc, cidFont->Find("DW"), 1000);
    if (auto *w = doc.ResolveAs<TPDFArray>(cidFont->Find("W"))) {
        // W mixes two forms, c [w1 w2 ...] and c_first c_last w: [1 [500 600] 10 20 250] gives CID
        // 1 500, CID 2 600 and CIDs 10..20 250. A trailing item that completes neither form ends
        // parsing.
        for (int i = 0; i + 1 < w->Count();) {
            const unsigned first = static_cast<unsigned>(pdflimits::ClampToInt(numberOf(doc, w->Item(i)), 0, 0xFFFF));
            TPDFObject *next = doc.Resolve(w->Item(i + 1));
            if (auto *list = dynamic_cast<TPDFArray *>(next)) {
                for (int k = 0; k < list->Count() && k < 65536; ++k)
                    m_widths[first + static_cast<unsigned>(k)] = numberOf(doc, list->Item(k));
                i += 2;
            } else if (i + 2 < w->Count()) {
                const unsigned last = static_cast<unsigned>(pdflimits::ClampToInt(numberOf(doc, next), 0, 0xFFFF));
                const double width = numberOf(doc, w->Item(i + 2));
                for (unsigned c = first; c <= last && c - first < 65536; ++c)
                    m_widths[c] = width;
                i += 3;
            } else {
                break;
            }
        }
    }
    if (auto *map = doc.ResolveAs<TPDFDictionary>(cidFont->Find("CIDToGIDMap"));
        map && map->GetStreamState() != pssNone) {
        const std::string data = doc.StreamData(*map);
        // Two big-endian bytes per CID, with an odd final byte ignored. Without a stream the map
        // stays empty and CIDs are used as glyph ids.
        m_cidToGid.resize(data.size() / 2);
        for (std::size_t i = 0; i < m_cidToGid.size(); ++i)
            m_cidToGid[i] = be16(data.data() + 2 * i);
    }
    m_toUnicode = readToUnicode(doc, font->Find("ToUnicode"));
    auto *descriptor = doc.ResolveAs<TPDFDictionary>(cidFont->Find("FontDescriptor"));
    if (std::string tt = fontProgram(doc, descriptor, "FontFile2"); !tt.empty()) {
        m_embedded = std::make_unique<TEmbeddedTTFont>(tt, baseFont);
        return;
    }
    if (std::string cff = fontProgram(doc, descriptor, "FontFile3"); !cff.empty()) {
        m_font.loadFromData(QByteArray(cff.data(), static_cast<qsizetype>(cff.size())), 1000, QFont::PreferNoHinting);
        m_fontIsEmbedded = m_font.isValid();
        if (m_fontIsEmbedded)
            return;
    }
    // As for simple fonts, a missing descriptor means flags 32; bold comes only from words in the
    // name.
    const int flags = descriptor ? fontFlags(doc, descriptor) : 32;
    m_font = installedFont(baseFont, false, (flags & 64) != 0, (flags & 1) != 0, (flags & 2) != 0);
}

// Each code is two big-endian bytes: bytes 00 41 01 give one code, 0x41, and the odd byte is
// dropped.
std::vector<TPDFCharCode> TPDFResFontType0::Codes(const std::string &bytes) const
{
    std::vector<TPDFCharCode> codes;
    codes.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        codes.push_back({be16(bytes.data() + i), 2});
    return codes;
}

// The W entry when there is one, DW otherwise.
double TPDFResFontType0::Width(unsigned code) const
{
    auto it = m_widths.find(code);
    return it != m_widths.end() ? it->second : m_defaultWidth;
}

const QPainterPath *TPDFResFontType0::Outline(unsigned code)
{
    if (m_embedded) {
        // CIDs beyond a non-empty map get glyph 0 and therefore no outline.
        const unsigned glyph = m_cidToGid.empty() ? code : code < m_cidToGid.size() ? m_cidToGid[code] : 0;
        return CachedOutline(code, glyph, m_embedded->Font());
    }
    // An embedded CFF program is indexed by the code itself.
    if (m_fontIsEmbedded)
        return CachedOutline(code, code, m_font);
    // Not embedded: through Unicode into an installed family.
    auto it = m_toUnicode.find(code);
    // A code without a ToUnicode entry keeps glyph 0 and is cached as having no outline.
    unsigned glyph = 0;
    if (it != m_toUnicode.end()) {
        const char32_t u = it->second;
        const QList<quint32> glyphs = m_font.glyphIndexesForString(QString::fromUcs4(&u, 1));
        glyph = glyphs.isEmpty() ? 0 : glyphs.front();
    }
    return CachedOutline(code, glyph, m_font);
}

// Keeps the reader, encoding names, CharProcs and Resources, so glyph procedures can be looked up
// later by name; widths are in glyph space.
TPDFResFontType3::TPDFResFontType3(TPDFReader &doc, TPDFDictionary *font) : m_doc(&doc)
{
    Dictionary = font;
    bool hasEncoding = false;
    applyEncoding(doc, font->Find("Encoding"), m_names, hasEncoding);
    m_charProcs = doc.ResolveAs<TPDFDictionary>(font->Find("CharProcs"));
    m_resources = doc.ResolveAs<TPDFDictionary>(font->Find("Resources"));
    const auto m = numbersOf(doc, font->Find("FontMatrix"));
    // FontMatrix needs six numbers; otherwise glyph space is 1/1000 of text space.
    m_matrix = m.size() >= 6 ? QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) : QTransform(0.001, 0, 0, 0.001, 0, 0);
    m_firstChar = pdflimits::ToInt(numberOf(doc, font->Find("FirstChar"), 0), -(1 << 24), 1 << 24, 0);
    m_widths = numbersOf(doc, font->Find("Widths"));
}

// Codes outside Widths have zero width. Only m11 of the matrix is used: a width of 500 with the
// default 0.001 gives 500.
double TPDFResFontType3::Width(unsigned code) const
{
    const int index = static_cast<int>(code) - m_firstChar;
    if (index < 0 || index >= static_cast<int>(m_widths.size()))
        return 0;
    // Glyph space widths through the font matrix, in thousandths of text space.
    return m_widths[static_cast<std::size_t>(index)] * m_matrix.m11() * 1000.0;
}

// Finds the glyph procedure through the code's encoding name. Returns nullptr when the code
// exceeds 255, CharProcs is absent or the code has no name.
TPDFDictionary *TPDFResFontType3::CharProc(unsigned code) const
{
    if (code > 255 || !m_charProcs || m_names[code].empty())
        return nullptr;
    return m_doc->ResolveAs<TPDFDictionary>(m_charProcs->Find(m_names[code]));
}

// Type0, Type3 and TrueType get their own classes; every other subtype, including a missing one,
// builds a Type1 font without the TrueType default encoding. Constructors may throw, and the
// resource name is set only when construction succeeds.
std::shared_ptr<TPDFResFont> PDFMakeFont(TPDFReader &doc, TPDFDictionary *font, const std::string &name)
{
    const std::string subtype = nameOf(doc, font->Find("Subtype"));
    std::shared_ptr<TPDFResFont> result;
    if (subtype == "Type0")
        result = std::make_shared<TPDFResFontType0>(doc, font);
    else if (subtype == "Type3")
        result = std::make_shared<TPDFResFontType3>(doc, font);
    else if (subtype == "TrueType")
        result = std::make_shared<TPDFResFontTypeTT>(doc, font);
    else
        result = std::make_shared<TPDFResFontType1>(doc, font, false);
    result->Name = name;
    return result;
}
