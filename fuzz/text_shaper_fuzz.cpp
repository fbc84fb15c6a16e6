// The text shaper and the font subsetter called directly. The first byte chooses the face: an
// installed one (DejaVu Sans, regular or bold oblique, with fallback faces for what it lacks), or
// the rest of the input read as a font file. The rest (or, with an installed face, all of it)
// gives the UTF-16 text to shape and glyph numbers to keep in a subset.
// The shaped runs must cover the text exactly, and a subset must keep every glyph's number.
#include "FuzzInput.h"

#include "pdf/FontSubset.h"
#include "pdf/TextShaper.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

void CheckShaped(const pdftext::ShapedText &shaped, const std::u16string &text)
{
    std::uint32_t covered = 0;
    for (const pdftext::ShapedRun &run : shaped.Runs) {
        fuzz::Check(run.Face != nullptr);
        fuzz::Check(run.Start + run.Length <= text.size());
        covered += run.Length;
        for (const pdftext::ShapedGlyph &glyph : run.Glyphs)
            fuzz::Check(glyph.Cluster >= run.Start && glyph.Cluster < run.Start + run.Length);
    }
    fuzz::Check(covered == text.size());
    fuzz::Check(shaped.UnitAdvances().size() == text.size());
}

void Subset(const TFontInformation &face, std::vector<std::uint16_t> glyphs)
{
    fuzz::Expecting([&] {
        const std::string program = pdftext::SubsetFontProgram(face, glyphs);
        pdftext::SubsetTag(face.PostScriptName(), glyphs);
        const TFontInformation subset(program, fifAll);
        // Glyph numbers are the content streams' CIDs: the kept ones must still be there.
        std::uint16_t highest = 0;
        for (std::uint16_t glyph : glyphs)
            if (glyph < face.NumGlyphs)
                highest = std::max(highest, glyph);
        fuzz::Check(subset.NumGlyphs > highest);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    std::shared_ptr<const TFontInformation> face;
    std::string_view rest = fuzz::Text(data + 1, size - 1);
    if (choice & 1) {
        static const auto regular = TFontInformation::ForFace("DejaVu Sans", 400, false);
        static const auto boldItalic = TFontInformation::ForFace("DejaVu Sans", 700, true);
        face = choice & 2 ? boldItalic : regular;
    } else {
        try {
            face = std::make_shared<const TFontInformation>(std::string(rest), fifAll);
        } catch (const std::runtime_error &) {
            return 0;
        }
        // The text and glyphs then come from the program's last bytes.
        rest = rest.substr(rest.size() - std::min<std::size_t>(rest.size(), 64));
    }
    std::u16string text;
    std::vector<std::uint16_t> glyphs;
    for (std::size_t i = 0; i + 1 < rest.size() && text.size() < 256; i += 2) {
        const auto unit =
            static_cast<char16_t>(static_cast<unsigned char>(rest[i]) | static_cast<unsigned char>(rest[i + 1]) << 8);
        text += unit;
        glyphs.push_back(static_cast<std::uint16_t>(unit));
    }
    fuzz::Expecting([&] {
        const pdftext::ShapedText shaped = pdftext::ShapeText(text, face);
        CheckShaped(shaped, text);
        for (const pdftext::ShapedRun &run : shaped.Runs)
            if (run.Face == face)
                for (const pdftext::ShapedGlyph &glyph : run.Glyphs)
                    glyphs.push_back(glyph.Glyph);
    });
    for (char32_t c : {U'A', U'\u0627', U'\U0001F600'})
        pdftext::FaceGlyph(face, c);
    Subset(*face, glyphs);
    return 0;
}
