// Font objects of the PDF canvas.
#include "pdf/PDFFont.h"

#include "base/Assert.h"
#include "pdf/FontSubset.h"
#include "pdf/PDFObjects.h"

#include <cmath>

namespace {

const char *const kUnit = "UnitPDFFont";

// Windows-1252 0x80-0x9F; 0 where the code is unassigned.
const char16_t kWin1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Converts a value in font design units to thousandths of an em, rounded to the nearest integer.
// Example: with 2048 units per em, 1229 gives 1229*1000/2048 = 600.1, so 600. Every metric written
// to the descriptors and width arrays goes through this.
int Thousandths(const TFontInformation &info, int value)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * 1000.0 / info.UnitsPerEm));
}

// Formats one code point as big-endian UTF-16 hex for ToUnicode entries: four digits in the BMP,
// otherwise a surrogate pair of eight. Example: U+1F600 gives v = 0xF600, high 0xD800 + 0x3D and
// low 0xDC00 + 0x200, so "D83DDE00". The buffer holds those eight digits and the terminator.
std::string Utf16BEHex(char32_t c)
{
    char buffer[16];
    if (c >= 0x10000) {
        const char32_t v = c - 0x10000;
        std::snprintf(buffer, sizeof buffer, "%04X%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
        std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
    }
    return buffer;
}

} // namespace

// Code points below 0x100 are returned as they are, so 0x80-0x9F pass through as their own bytes.
// The range U+F000-U+F0FF folds onto bytes by subtraction (U+F041 gives 0x41). Only other
// characters search the table, giving 0x80 plus their position, or -1.
int WinAnsiCode(char32_t c)
{
    if (c < 0x100)
        return static_cast<int>(c);
    if (c >= 0xF000 && c <= 0xF0FF)
        return static_cast<int>(c - 0xF000);
    for (int i = 0; i < 32; ++i)
        if (kWin1252High[i] == c)
            return 0x80 + i;
    return -1;
}

// Inverse of WinAnsiCode for the table range. An unassigned slot (table entry 0), and every byte
// outside 0x80-0x9F, comes back as the code point of the same value.
char32_t WinAnsiChar(uint8_t code)
{
    if (code >= 0x80 && code < 0xA0 && kWin1252High[code - 0x80] != 0)
        return kWin1252High[code - 0x80];
    return code;
}

TMappedFont MapPDFFontName(const std::string &name)
{
    std::string base = name;
    // A subset tag is stripped only when the name has more than seven characters, a '+' at index 6
    // and six capital letters before it. "ABCDEF+Tahoma" becomes "Tahoma", while "Abcdef+Tahoma"
    // is kept whole.
    if (base.size() > 7 && base[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6; ++i)
            tag = tag && base[static_cast<size_t>(i)] >= 'A' && base[static_cast<size_t>(i)] <= 'Z';
        if (tag)
            base = base.substr(7);
    }
    TMappedFont mapped;
    static const struct {
        const char *suffix;
        bool bold, italic;
    } suffixes[] = {{"-BoldItalic", true, true}, {",BoldItalic", true, true},  {"-ItalicBold", true, true},
                    {",ItalicBold", true, true}, {"-BoldOblique", true, true}, {"-Bold", true, false},
                    {",Bold", true, false},      {"-Italic", false, true},     {",Italic", false, true},
                    {"-Oblique", false, true},   {"-Roman", false, false}};
    // At most one suffix is removed: the first in table order that ends the name. The name must be
    // longer than the suffix, so it never shrinks to empty. Weight and italic change only on a
    // match, so "Tahoma,Bold" gives weight 700, and a name without a suffix keeps 400 and upright.
    for (const auto &s : suffixes) {
        const std::string suffix = s.suffix;
        if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
            base.resize(base.size() - suffix.size());
            mapped.Weight = s.bold ? 700 : 400;
            mapped.Italic = s.italic;
            break;
        }
    }
    static const struct {
        const char *pdfName, *family;
    } standard[] = {
        {"Helvetica", "Arial"},
        {"Arial", "Arial"},
        {"ArialMT", "Arial"},
        {"Arial-BoldMT", "Arial"},
        {"Times", "Times New Roman"},
        {"TimesNewRoman", "Times New Roman"},
        {"TimesNewRomanPS", "Times New Roman"},
        {"TimesNewRomanPSMT", "Times New Roman"},
        {"Courier", "Courier New"},
        {"CourierNew", "Courier New"},
        {"CourierNewPSMT", "Courier New"},
        {"Symbol", "Symbol"},
        {"ZapfDingbats", "Dingbats"},
        {"Tahoma", "Tahoma"},
        {"Verdana", "Verdana"},
        {"DejaVuSans", "DejaVu Sans"},
        {"LiberationSans", "Liberation Sans"},
        {"LiberationSerif", "Liberation Serif"},
        {"LiberationMono", "Liberation Mono"},
    };
    // The stripped name must equal an entry exactly, case included. Any other name falls back to
    // Arial but keeps the weight and italic flag its suffix gave.
    for (const auto &entry : standard)
        if (base == entry.pdfName) {
            mapped.Family = entry.family;
            return mapped;
        }
    mapped.Family = "Arial";
    return mapped;
}

TFontRef::TFontRef(const std::string &key, const TPDFLogFont &font, std::shared_ptr<const TFontInformation> info,
                   bool unicode, std::string resourceName)
    : TNameItem(key), ResourceName(std::move(resourceName)), Font(font), Info(std::move(info)), Unicode(unicode)
{}

void TFontRef::UseGlyph(uint16_t glyph, const std::u32string &text)
{
    TGlyphUse &use = UsedGlyphs[glyph];
    // The width is looked up only on the first use of a glyph, since Count is 0 before the
    // increment. Later uses only raise the count, which WriteFonts weighs when choosing DW.
    if (use.Count++ == 0)
        use.Width = Thousandths(*Info, Info->GlyphAdvance(glyph));
    // The first non-empty text is kept and never replaced. Glyph 0 never gets text, so it stays
    // out of the ToUnicode map.
    if (use.Text.empty() && glyph != 0)
        use.Text = text;
}

std::string TPDFFontCollection::KeyOf(const TPDFLogFont &font, bool unicode)
{
    std::string key = font.FaceName;
    // Weights of 600 and above share the bold letter, so weights 600 and 900 of one face give the
    // same font. Example: Arial, weight 700, upright, Unicode gives "ArialBi0".
    key += font.Weight >= 600 ? 'B' : 'b';
    key += font.Italic ? 'I' : 'i';
    if (unicode)
        key += '0';
    return key;
}

TFontRef &TPDFFontCollection::FontFor(const TPDFLogFont &font, bool unicode)
{
    const std::string key = KeyOf(font, unicode);
    // Looking up by key first means each key is made once per collection. Later calls return the
    // same object, whose usage sets keep growing.
    if (auto *found = static_cast<TFontRef *>(m_fonts.Find(key)))
        return *found;
    auto info = TFontInformation::ForFace(font.FaceName, font.Weight, font.Italic);
    // New fonts get resource names F1, F2, ... from a counter shared with FontForFace. Their PDF
    // objects are written at once, so page content can refer to FontObject before WriteFonts runs.
    auto *ref =
        m_fonts.Add(std::make_unique<TFontRef>(key, font, std::move(info), unicode, "F" + std::to_string(m_next++)));
    MakeObjects(*ref);
    return *ref;
}

TFontRef &TPDFFontCollection::FontForFace(const std::shared_ptr<const TFontInformation> &face, const TPDFLogFont &font)
{
    // Keyed by the face's file, so a face reached as a fallback and by its own name stays one font.
    const std::string key = "@" + face->FilePath() + "#" + std::to_string(face->FaceIndex()) + "0";
    if (auto *found = static_cast<TFontRef *>(m_fonts.Find(key)))
        return *found;
    // Always built as the Unicode variant, with the given face rather than one looked up by name;
    // `font` is only stored.
    auto *ref = m_fonts.Add(std::make_unique<TFontRef>(key, font, face, true, "F" + std::to_string(m_next++)));
    MakeObjects(*ref);
    return *ref;
}

void TPDFFontCollection::MakeObjects(TFontRef &ref)
{
    const TFontInformation &info = *ref.Info;
    auto descriptor = std::make_unique<TPDFDictionary>();
    descriptor->AddName("Type", "FontDescriptor");
    descriptor->AddName("FontName", info.PostScriptName());
    int flags;
    // Flags starts from the PANOSE family: 0 and 2 give 32, 3 gives 40, any other gives 4. A serif
    // style, a non-zero italic angle and fixed pitch then add 2, 64 and 1. Example: family 2,
    // serif style 5, angle -12, proportional gives 32 + 2 + 64 = 98.
    const uint8_t family = info.Panose[0];
    if (family == 0 || family == 2)
        flags = 32;
    else if (family == 3)
        flags = 40;
    else
        flags = 4;
    // PANOSE serif styles 2-10 are serifs; 11 and up are the sans styles.
    if (info.Panose[1] >= 2 && info.Panose[1] <= 10)
        flags += 2;
    if (info.ItalicAngle != 0)
        flags += 64;
    if (info.FixedPitch)
        flags += 1;
    descriptor->AddInteger("Flags", flags);
    descriptor->AddInteger("Ascent", Thousandths(info, info.WinAscent));
    descriptor->AddInteger("Descent", -Thousandths(info, info.WinDescent));
    // The value 4 is added only by the last family branch, so StemV and CapHeight are written for
    // families 0, 2 and 3 only.
    if (!(flags & 4)) {
        descriptor->AddInteger("StemV", Thousandths(info, info.StemWidth));
        descriptor->AddInteger("CapHeight", Thousandths(info, info.CapHeight));
    }
    descriptor->AddInteger("ItalicAngle", static_cast<int32_t>(info.ItalicAngle));
    auto box = std::make_unique<TPDFArray>();
    box->AddInteger(Thousandths(info, info.XMin));
    box->AddInteger(Thousandths(info, info.YMin));
    box->AddInteger(Thousandths(info, info.XMax));
    box->AddInteger(Thousandths(info, info.YMax));
    descriptor->Add("FontBBox", std::move(box));
    // The descriptor is added first because both variants refer to its object number.
    ref.DescriptorObject = m_writer.AddObject(std::move(descriptor));

    auto font = std::make_unique<TPDFDictionary>();
    font->AddName("Type", "Font");
    if (!ref.Unicode) {
        font->AddName("Subtype", "TrueType");
        font->AddName("BaseFont", info.PostScriptName());
        font->AddName("Encoding", "WinAnsiEncoding");
        // First and last codes are clamped to 255, and last is never below first. Widths cover
        // that whole range, measured through each byte's Windows-1252 character, until WriteFonts
        // trims them to the codes drawn.
        const int first = std::min<int>(info.FirstCharIndex, 255);
        const int last = std::max(first, std::min<int>(info.LastCharIndex, 255));
        ref.FirstCode = first;
        font->AddInteger("FirstChar", first);
        font->AddInteger("LastChar", last);
        auto widths = std::make_unique<TPDFArray>();
        for (int code = first; code <= last; ++code)
            widths->AddInteger(Thousandths(info, info.CharAdvance(WinAnsiChar(static_cast<uint8_t>(code)))));
        font->Add("Widths", std::move(widths));
        font->AddReference("FontDescriptor", ref.DescriptorObject);
        ref.FontObject = m_writer.AddObject(std::move(font));
        return;
    }
    auto descendant = std::make_unique<TPDFDictionary>();
    descendant->AddName("Type", "Font");
    descendant->AddName("Subtype", "CIDFontType2");
    descendant->AddName("BaseFont", info.PostScriptName());
    auto system = std::make_unique<TPDFDictionary>();
    system->AddString("Registry", "Adobe");
    system->AddString("Ordering", "Identity");
    system->AddInteger("Supplement", 0);
    descendant->Add("CIDSystemInfo", std::move(system));
    // W starts empty and DescendantObject is kept, so that WriteFonts can replace W and set DW
    // once the used glyphs are known.
    descendant->Add("W", std::make_unique<TPDFArray>());
    descendant->AddReference("FontDescriptor", ref.DescriptorObject);
    ref.DescendantObject = m_writer.AddObject(std::move(descendant));

    font->AddName("Subtype", "Type0");
    font->AddName("BaseFont", info.PostScriptName());
    // With Identity-H, each two-byte code in the content is a glyph number of the descendant font
    // directly.
    font->AddName("Encoding", "Identity-H");
    auto descendants = std::make_unique<TPDFArray>();
    descendants->AddReference(ref.DescendantObject);
    font->Add("DescendantFonts", std::move(descendants));
    ref.FontObject = m_writer.AddObject(std::move(font));
}

void TPDFFontCollection::WriteFonts()
{
    for (TBaseItem *item : m_fonts) {
        auto &ref = *static_cast<TFontRef *>(item);
        TPDFDictionary *font = m_writer.Dictionary(ref.FontObject);
        if (!ref.Unicode) {
            int first = -1, last = -1;
            // Finds the lowest and highest code drawn; only that range is rewritten, with width 0
            // for unused codes inside it. Example: codes 65 and 67 drawn give FirstChar 65,
            // LastChar 67 and Widths [w(A) 0 w(C)]. FirstCode keeps its value from MakeObjects.
            for (int code = 0; code < 256; ++code)
                if (ref.UsedCodes.test(static_cast<size_t>(code))) {
                    if (first < 0)
                        first = code;
                    last = code;
                }
            if (first < 0)
                continue; // never drawn: keep the full table
            font->Set("FirstChar", std::make_unique<TPDFInteger>(first));
            font->Set("LastChar", std::make_unique<TPDFInteger>(last));
            auto widths = std::make_unique<TPDFArray>();
            for (int code = first; code <= last; ++code)
                widths->AddInteger(
                    ref.UsedCodes.test(static_cast<size_t>(code))
                        ? Thousandths(*ref.Info, ref.Info->CharAdvance(WinAnsiChar(static_cast<uint8_t>(code))))
                        : 0);
            font->Set("Widths", std::move(widths));
            continue;
        }
        // DW: the width most of the drawn glyphs share.
        std::map<int, int> byWidth;
        for (const auto &[glyph, use] : ref.UsedGlyphs)
            byWidth[use.Width] += use.Count;
        // Counts are summed per width over all uses. On a tie the smaller width wins, because the
        // map ascends and only a strictly larger count replaces the choice. With no glyphs drawn,
        // DW stays 1000. Example: 500 and 278 each used 10 times and 600 used 3 times give 278.
        int dw = 1000, best = -1;
        for (const auto &[width, count] : byWidth)
            if (count > best) {
                best = count;
                dw = width;
            }
        TPDFDictionary *descendant = m_writer.Dictionary(ref.DescendantObject);
        descendant->Set("DW", std::make_unique<TPDFInteger>(dw));
        auto w = std::make_unique<TPDFArray>();
        TPDFArray *run = nullptr;
        int previous = -2;
        // W lists only glyphs whose width differs from DW, as a start glyph followed by an array
        // of consecutive widths. A glyph skipped for having DW breaks the run, since previous is
        // not advanced. Example with DW 500: glyphs 3 and 4 at 600, 5 at 500 and 6 at 250 give [3
        // [600 600] 6 [250]].
        for (const auto &[glyph, use] : ref.UsedGlyphs) {
            if (use.Width == dw)
                continue;
            if (!run || glyph != previous + 1) {
                w->AddInteger(glyph);
                run = w->AddNew<TPDFArray>();
            }
            run->AddInteger(use.Width);
            previous = glyph;
        }
        descendant->Set("W", std::move(w));

        // Glyph numbers only mean something with this very font program, so the Unicode variant
        // carries it, cut down to the glyphs drawn and named by its subset tag.
        std::vector<uint16_t> glyphs;
        for (const auto &[glyph, use] : ref.UsedGlyphs)
            glyphs.push_back(glyph);
        // The program is subset and embedded only while no font file exists, so the tag and names
        // set here stay fixed across later calls. BaseFont, the descendant's BaseFont and the
        // descriptor's FontName all carry the same tagged name.
        if (ref.FontFileObject == 0) {
            const std::string program = pdftext::SubsetFontProgram(*ref.Info, glyphs);
            ref.SubsetTag = pdftext::SubsetTag(ref.Info->PostScriptName(), glyphs);
            const std::string name = ref.SubsetTag + "+" + ref.Info->PostScriptName();
            font->Set("BaseFont", std::make_unique<TPDFName>(name));
            descendant->Set("BaseFont", std::make_unique<TPDFName>(name));
            TPDFDictionary *descriptor = m_writer.Dictionary(ref.DescriptorObject);
            descriptor->Set("FontName", std::make_unique<TPDFName>(name));
            auto file = TPDFDictionary::FromData(program);
            // Length1 holds the size of the program before filtering, as a FontFile2 stream
            // requires.
            file->AddInteger("Length1", static_cast<int32_t>(program.size()));
            file->AddName("Filter", "FlateDecode");
            ref.FontFileObject = m_writer.AddObject(std::move(file));
            descriptor->Set("FontFile2", std::make_unique<TPDFReference>(ref.FontFileObject, 0));
        }

        // A ToUnicode map, so that text can be searched and copied from the glyph codes.
        std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        // Only glyphs that draw characters are listed: never .notdef, never a glyph for text it
        // does not show.
        std::vector<std::pair<uint16_t, const std::u32string *>> entries;
        for (const auto &[glyph, use] : ref.UsedGlyphs)
            if (glyph != 0 && !use.Text.empty())
                entries.emplace_back(glyph, &use.Text);
        // Entries go in beginbfchar sections of at most 100, so 250 entries give sections of 100,
        // 100 and 50. Each glyph is written as four hex digits, matching the two-byte codespace
        // <0000> <FFFF>.
        for (size_t i = 0; i < entries.size(); i += 100) {
            const size_t n = std::min<size_t>(100, entries.size() - i);
            cmap += std::to_string(n) + " beginbfchar\n";
            for (size_t j = i; j < i + n; ++j) {
                char glyph[8];
                std::snprintf(glyph, sizeof glyph, "%04X", entries[j].first);
                std::string text;
                // A ligature glyph maps to all its characters in order, each as one or two UTF-16
                // units.
                for (char32_t c : *entries[j].second)
                    text += Utf16BEHex(c);
                cmap += std::string("<") + glyph + "> <" + text + ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        auto toUnicode = TPDFDictionary::FromData(std::move(cmap));
        toUnicode->AddName("Filter", "FlateDecode");
        ref.ToUnicodeObject = m_writer.AddObject(std::move(toUnicode));
        font->Set("ToUnicode", std::make_unique<TPDFReference>(ref.ToUnicodeObject, 0));
    }
}
