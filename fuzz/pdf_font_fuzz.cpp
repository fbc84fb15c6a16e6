// Embedded font programs and character maps as the renderer loads them: the first byte chooses
// where the rest of the input goes in a fixed one-page document, the font is made with PDFMakeFont
// (and the program's own readers are called directly), every code is measured and outlined, and
// the page showing codes in that font is drawn.
//   0 a Type0 font's ToUnicode CMap        1 a TrueType font's FontFile2
//   2 a CIDFontType2 font's FontFile2      3 a Type1 font's FontFile3 (Type1C, bare CFF)
//   4 a CIDFontType0 font's FontFile3       5 a Type1 font's FontFile (Type 1 program)
//   6 a TrueType font's FontFile3 (OpenType)
#include "FuzzRender.h"

#include "pdf/render/FontProgramNames.h"
#include "pdf/render/PDFResources.h"

#include <string>
#include <vector>

namespace {

enum Slot { ToUnicode, TrueType, CidTrueType, Type1C, CidCff, Type1, OpenType, SlotCount };

std::string documentWith(Slot slot, std::string_view bytes)
{
    const bool composite = slot == ToUnicode || slot == CidTrueType || slot == CidCff;
    std::string font;
    if (composite) {
        font = "<< /Type /Font /Subtype /Type0 /BaseFont /Fuzz /Encoding /Identity-H /DescendantFonts [6 0 R]" +
               std::string(slot == ToUnicode ? " /ToUnicode 7 0 R" : "") + " >>";
    } else {
        font = std::string("<< /Type /Font /Subtype ") + (slot == Type1 || slot == Type1C ? "/Type1" : "/TrueType") +
               " /BaseFont /Fuzz /FirstChar 32 /LastChar 126 /FontDescriptor 6 0 R /Encoding << /Differences "
               "[65 /A /B /uni0043 /g3] >> >>";
    }
    const char *key = slot == TrueType || slot == CidTrueType ? "FontFile2" : slot == Type1 ? "FontFile" : "FontFile3";
    const char *subtype = slot == Type1C     ? " /Subtype /Type1C"
                          : slot == CidCff   ? " /Subtype /CIDFontType0C"
                          : slot == OpenType ? " /Subtype /OpenType"
                                             : "";
    const std::string descriptor = "<< /Type /FontDescriptor /FontName /Fuzz /Flags 32 /FontBBox [0 -200 1000 800] "
                                   "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80" +
                                   (slot == ToUnicode ? std::string() : std::string(" /") + key + " 7 0 R") + " >>";
    std::string second = descriptor;
    std::string third = slot == ToUnicode ? fuzz::StreamObject("", bytes) : fuzz::StreamObject(subtype, bytes);
    if (composite) {
        // The descendant font takes the descriptor's place; the descriptor moves to the 8th object.
        second = std::string("<< /Type /Font /Subtype ") + (slot == CidCff ? "/CIDFontType0" : "/CIDFontType2") +
                 " /BaseFont /Fuzz /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                 "/DW 600 /W [1 [500 600] 3 9 700] /FontDescriptor 8 0 R >>";
    }
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 40] /Contents 4 0 R /Resources << /Font << /F 5 0 R >> >> >>",
        fuzz::StreamObject("", composite ? "BT /F 12 Tf 2 10 Td <0000000100020003002400250041FFFF> Tj 1 Tr 0 20 Td "
                                           "<00030004> Tj ET"
                                         : "BT /F 12 Tf 2 10 Td (ABCDabc !~) Tj 1 Tr 0 20 Td <0041C8FF> Tj ET"),
        font,
        second,
        third,
    };
    if (composite)
        objects.push_back(descriptor);
    return fuzz::DocumentOf(objects);
}

void Measure(TPDFResFont &font, unsigned codes)
{
    std::string bytes;
    for (unsigned code = 0; code < codes; ++code) {
        font.Width(code);
        font.Outline(code);
        bytes += static_cast<char>(code & 0xFF);
    }
    font.Codes(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::StartGui();
    const auto slot = static_cast<Slot>(data[0] % SlotCount);
    const std::string_view bytes = fuzz::Text(data + 1, size - 1);
    const std::string program(bytes);

    // The program's own readers, as the fonts call them.
    if (slot == TrueType || slot == CidTrueType) {
        fuzz::Expecting([&] {
            TEmbeddedTTFont embedded(program, "Fuzz");
            for (char32_t c : {U'A', U'z', U'\u00E9', U'\u20AC', U'\U0001F600'})
                embedded.GlyphForUnicode(c);
            for (unsigned code : {0x20u, 0x41u, 0xFFu})
                embedded.GlyphForSymbolCode(code);
        });
    } else if (slot == Type1C || slot == CidCff || slot == Type1) {
        fuzz::Expecting([&] {
            const pdfenc::FontProgramNames names =
                slot == Type1 ? pdfenc::FontProgramNames::FromType1(bytes) : pdfenc::FontProgramNames::FromCFF(bytes);
            if (names.HasEncoding())
                for (unsigned code = 0; code < 256; ++code)
                    names.EncodedName(code);
        });
    }

    const std::string document = documentWith(slot, bytes);
    // The fixed part must always read: a failure here is the target's fault, not the input's.
    TPDFReader reader(document);
    fuzz::Check(reader.PageCount() == 1);
    fuzz::Expecting([&] {
        auto *dictionary = reader.ResolveAs<TPDFDictionary>(reader.Objects(5, 0));
        fuzz::Check(dictionary != nullptr);
        const std::shared_ptr<TPDFResFont> font = PDFMakeFont(reader, dictionary, "F");
        if (font)
            Measure(*font, slot == ToUnicode || slot == CidTrueType || slot == CidCff ? 600 : 256);
    });
    fuzz::RenderEveryPage(reader, size % 2 ? 2 : 1);
    return 0;
}
