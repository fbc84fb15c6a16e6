// Font subsets through libharfbuzz-subset.
#include "pdf/FontSubset.h"

#include "pdf/PDFError.h"

#include <hb-subset.h>
#include <hb.h>

namespace pdftext {

std::string SubsetFontProgram(const TFontInformation &face, const std::vector<uint16_t> &glyphs)
{
    const std::string &data = face.FileData();
    hb_blob_t *blob =
        hb_blob_create(data.data(), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t *source = hb_face_create(blob, static_cast<unsigned>(face.FaceIndex()));
    hb_blob_destroy(blob);
    hb_subset_input_t *input = hb_subset_input_create_or_fail();
    if (!input) {
        hb_face_destroy(source);
        throw EPDFError("Cannot subset font " + face.PostScriptName() + ": out of memory");
    }
    hb_set_t *keep = hb_subset_input_glyph_set(input);
    hb_set_add(keep, 0);
    for (uint16_t glyph : glyphs)
        hb_set_add(keep, glyph);
    // Glyph numbers stay, so no CIDToGIDMap is needed; hinting is dropped (it is most of a small
    // subset's size and a PDF is drawn at print resolution); .notdef keeps its outline, because it
    // is what a missing character shows.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                         HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    // Shaping happened before the glyphs were written: the layout tables have no reader here.
    hb_set_t *drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char *tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "feat", "DSIG", "hdmx",
                            "LTSH", "VDMX", "vhea", "vmtx"})
        hb_set_add(drop, hb_tag_from_string(tag, -1));
    hb_face_t *subset = hb_subset_or_fail(source, input);
    hb_subset_input_destroy(input);
    hb_face_destroy(source);
    if (!subset)
        throw EPDFError("Cannot subset font " + face.PostScriptName());
    hb_blob_t *out = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char *bytes = hb_blob_get_data(out, &length);
    std::string program(bytes ? bytes : "", bytes ? length : 0);
    hb_blob_destroy(out);
    hb_face_destroy(subset);
    if (program.empty())
        throw EPDFError("Cannot subset font " + face.PostScriptName());
    return program;
}

std::string SubsetTag(const std::string &postScriptName, const std::vector<uint16_t> &glyphs)
{
    // FNV-1a over the name and the glyph numbers: stable across runs, so equal documents are equal.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (char c : postScriptName)
        mix(static_cast<uint8_t>(c));
    for (uint16_t glyph : glyphs) {
        mix(static_cast<uint8_t>(glyph >> 8));
        mix(static_cast<uint8_t>(glyph & 0xFF));
    }
    std::string tag(6, 'A');
    for (char &c : tag) {
        c = static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

} // namespace pdftext
