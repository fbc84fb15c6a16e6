// Bidi ordering with ICU, face choice through fontconfig coverage, shaping with HarfBuzz.
#include "pdf/TextShaper.h"

#include "pdf/PDFFont.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace pdftext {

namespace {

// One HarfBuzz font per face; the entry keeps the face (and with it the font data the blob points
// into) alive. HarfBuzz fonts are immutable once made, so threads may shape with them at once.
struct HbFontRelease {
    void operator()(hb_font_t *font) const { hb_font_destroy(font); }
};

// Members are destroyed in reverse order, so the HarfBuzz font goes before the face whose bytes
// its blob reads.
struct HbEntry {
    std::shared_ptr<const TFontInformation> face;
    std::unique_ptr<hb_font_t, HbFontRelease> font;
};

// Function-local statics are initialized once, on first call, and the language lets only one
// thread run that initialization, so the lock and map exist before any shaping thread uses them.
std::mutex &hbLock()
{
    static std::mutex lock;
    return lock;
}

// Keyed by the face's address. Entries are never erased, so each distinct face that is shaped
// stays loaded, together with its HarfBuzz font, until the program ends.
std::map<const TFontInformation *, HbEntry> &hbFonts()
{
    static std::map<const TFontInformation *, HbEntry> fonts;
    return fonts;
}

// The entry holds the face, so the blob never outlives its bytes and no later face can take the
// address of a freed one.
hb_font_t *hbFontOf(const std::shared_ptr<const TFontInformation> &owner)
{
    const TFontInformation &face = *owner;
    // The lock stays held while a missing font is built, so two threads asking for the same face
    // cannot both create and insert one.
    std::lock_guard<std::mutex> guard(hbLock());
    auto &fonts = hbFonts();
    auto it = fonts.find(&face);
    if (it != fonts.end())
        return it->second.font.get();
    const std::string &data = face.FileData();
    // Read-only mode with no destroy callback: the blob borrows the face's bytes without copying
    // them, and the HbEntry's shared_ptr is what keeps those bytes valid.
    hb_blob_t *blob =
        hb_blob_create(data.data(), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t *hbFace = hb_face_create(blob, static_cast<unsigned>(face.FaceIndex()));
    // HarfBuzz objects are reference counted. The face holds its own reference to the blob and the
    // font holds one to the face, so dropping ours here frees nothing yet.
    hb_blob_destroy(blob);
    hb_font_t *font = hb_font_create(hbFace); // scale = units per em: positions come in font units
    hb_face_destroy(hbFace);
    // Made immutable before it is published in the map, so later lookups hand out a font that no
    // thread changes.
    hb_font_make_immutable(font);
    fonts.emplace(&face, HbEntry{owner, std::unique_ptr<hb_font_t, HbFontRelease>(font)});
    return font;
}

// Decodes the code point at UTF-16 index i and reports in units how many code units it used. A
// high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600 with units 2. An unpaired surrogate is returned as itself with units 1.
char32_t codePointAt(const std::u16string &text, size_t i, size_t &units)
{
    const char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
        units = 2;
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    units = 1;
    return u;
}

// Characters that belong to the character before them: marks, joiners, variation selectors.
bool clings(char32_t c)
{
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
        (c >= 0x1F3FB && c <= 0x1F3FF))
        return true;
    // Any character of general category M (nonspacing, spacing or enclosing mark) clings as well.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Characters of no script of their own (spaces, digits, punctuation, marks, unassigned code points)
// join the run around them.
bool neutralScript(UScriptCode script)
{
    return script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN;
}

// A stretch of UTF-16 units [start, start + length) shaped with one face. Its script stays COMMON
// until a character of a real script joins it.
struct Piece {
    std::shared_ptr<const TFontInformation> face;
    UScriptCode script = USCRIPT_COMMON;
    uint32_t start = 0, length = 0;
};

void shapePiece(const std::u16string &text, const Piece &piece, bool rtl, ShapedRun &run)
{
    hb_font_t *font = hbFontOf(piece.face);
    hb_buffer_t *buffer = hb_buffer_create();
    // The whole text goes in, with only the piece as the item range. HarfBuzz then sees the
    // neighbouring characters as context for joining and reordering, and clusters come out as
    // indices into the whole string.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(text.data()), static_cast<int>(text.size()),
                        piece.start, static_cast<int>(piece.length));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // A neutral piece leaves the script unset, and hb_buffer_guess_segment_properties fills it in
    // from the buffer. That call fills only unset properties, so the direction set above stands.
    if (!neutralScript(piece.script))
        hb_buffer_set_script(buffer, hb_script_from_string(uscript_getShortName(piece.script), -1));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &count);
    // Both calls report the same glyph count. After hb_shape, each info's codepoint field holds a
    // glyph number, not a character.
    const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, &count);
    run.Face = piece.face;
    run.RightToLeft = rtl;
    run.Start = piece.start;
    run.Length = piece.length;
    run.Glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        run.Glyphs.push_back(ShapedGlyph{static_cast<uint16_t>(infos[i].codepoint), positions[i].x_advance,
                                         positions[i].x_offset, positions[i].y_offset, infos[i].cluster});
    hb_buffer_destroy(buffer);
}

// Splits a directional run into pieces of one face and one script, in logical order.
std::vector<Piece> itemize(const std::u16string &text, uint32_t start, uint32_t length,
                           const std::shared_ptr<const TFontInformation> &face)
{
    std::vector<Piece> pieces;
    // Weight is reduced to 400 or 700 and slant to a flag, so the fallback lookups for one face
    // share FallbackFace cache entries.
    const int weight = face->WeightClass >= 600 ? 700 : 400;
    const bool italic = face->ItalicAngle != 0;
    // codePointAt sets units on each pass, so a surrogate pair advances i by 2 and no piece starts
    // in its middle.
    for (size_t i = start, units = 1; i < start + length; i += units) {
        const char32_t c = codePointAt(text, i, units);
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
        Piece *last = pieces.empty() ? nullptr : &pieces.back();
        std::shared_ptr<const TFontInformation> chosen;
        // Marks and joiners stay with the previous face outright. Neutral characters stay with it
        // only if that face has them. Any other character tries the requested face, then a
        // fallback, and last the requested face's .notdef.
        if (last && (clings(c) || (neutralScript(script) && FaceHasCharacter(last->face, c))))
            chosen = last->face;
        else if (FaceHasCharacter(face, c))
            chosen = face;
        else if (auto fallback = FallbackFace(c, weight, italic))
            chosen = fallback;
        else
            chosen = face; // drawn as the face's .notdef
        // A neutral script on either side never splits a piece. Example: 'ab γ' in one face gives
        // a Latin piece [0,3) and a Greek piece [3,4), with the space joining the Latin piece.
        const bool sameScript = !last || neutralScript(script) || neutralScript(last->script) || last->script == script;
        if (last && last->face == chosen && sameScript) {
            // A piece that began with neutral characters takes the first real script it meets, so
            // a later character of another script still splits it.
            if (neutralScript(last->script) && !neutralScript(script))
                last->script = script;
            last->length += static_cast<uint32_t>(units);
            continue;
        }
        pieces.push_back(Piece{chosen, script, static_cast<uint32_t>(i), static_cast<uint32_t>(units)});
    }
    return pieces;
}

} // namespace

int32_t ShapedRun::Width() const
{
    // The sum of advances only; glyph offsets do not change the width.
    int32_t width = 0;
    for (const ShapedGlyph &g : Glyphs)
        width += g.Advance;
    return width;
}

std::vector<double> ShapedText::UnitAdvances() const
{
    // The array spans up to the highest end of any run.
    uint32_t size = 0;
    for (const ShapedRun &run : Runs)
        size = std::max(size, run.Start + run.Length);
    std::vector<double> advances(size, 0.0);
    for (const ShapedRun &run : Runs)
        for (const ShapedGlyph &g : run.Glyphs)
            if (g.Cluster < size)
                advances[g.Cluster] += g.Advance * 1000.0 / run.Face->UnitsPerEm;
    return advances;
}

ShapedText ShapeText(const std::u16string &text, const std::shared_ptr<const TFontInformation> &face)
{
    ShapedText shaped;
    // An empty text or a null face gives a result with no runs.
    if (text.empty() || !face)
        return shaped;
    UErrorCode status = U_ZERO_ERROR;
    UBiDi *bidi = ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status);
    // UBIDI_DEFAULT_LTR takes the paragraph level from the first strong character, or left to
    // right when there is none. ICU keeps a pointer to text, which outlives bidi here because bidi
    // is closed before each return.
    ubidi_setPara(bidi, text.data(), static_cast<int32_t>(text.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
    if (U_FAILURE(status)) {
        // Not expected for valid lengths; fall back to one left-to-right run rather than lose text.
        ubidi_close(bidi);
        for (const Piece &piece : itemize(text, 0, static_cast<uint32_t>(text.size()), face))
            shapePiece(text, piece, false, shaped.Runs.emplace_back());
        return shaped;
    }
    for (int32_t r = 0; r < count; ++r) {
        int32_t start = 0, length = 0;
        // Runs come in visual order, left to right, but start and length are logical UTF-16
        // positions, which is what itemize works on.
        const UBiDiDirection direction = ubidi_getVisualRun(bidi, r, &start, &length);
        const bool rtl = direction == UBIDI_RTL;
        std::vector<Piece> pieces = itemize(text, static_cast<uint32_t>(start), static_cast<uint32_t>(length), face);
        // Within a right-to-left run the logically first piece stands rightmost.
        if (rtl)
            std::reverse(pieces.begin(), pieces.end());
        for (const Piece &piece : pieces)
            shapePiece(text, piece, rtl, shaped.Runs.emplace_back());
    }
    ubidi_close(bidi);
    return shaped;
}

bool FaceHasCharacter(const std::shared_ptr<const TFontInformation> &face, char32_t c)
{
    // A character mapped to glyph 0 counts as missing, the same as an unmapped one.
    return FaceGlyph(face, c) != 0;
}

uint16_t FaceGlyph(const std::shared_ptr<const TFontInformation> &face, char32_t c)
{
    hb_codepoint_t glyph = 0;
    // Looks the character up in the face's cmap through HarfBuzz. Each call goes through hbFontOf
    // and takes its lock.
    if (!hb_font_get_nominal_glyph(hbFontOf(face), c, &glyph))
        return 0;
    return static_cast<uint16_t>(glyph);
}

std::shared_ptr<const TFontInformation> FallbackFace(char32_t c, int weight, bool italic)
{
    // Results are cached per character, snapped weight and slant. A nullptr result is cached too,
    // so fontconfig is not searched again for a character that no installed face has.
    static std::mutex lock;
    static std::map<std::tuple<char32_t, int, bool>, std::shared_ptr<const TFontInformation>> cache;
    const auto key = std::make_tuple(c, weight, italic);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = cache.find(key);
        if (it != cache.end())
            return it->second;
    }
    std::shared_ptr<const TFontInformation> found;
    if (FcInit()) {
        FcPattern *pattern = FcPatternCreate();
        FcCharSet *charset = FcCharSetCreate();
        FcCharSetAddChar(charset, c);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
        FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Configuration and default substitution fill the pattern's unset properties before
        // sorting, as fontconfig expects before matching.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // With trimming off, FcFontSort returns every font ranked by closeness to the pattern.
        // Ranking alone does not ensure coverage, so the charset is checked below.
        FcFontSet *set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        for (int i = 0; set && i < set->nfont && !found; ++i) {
            FcPattern *font = set->fonts[i];
            FcCharSet *has = nullptr;
            FcChar8 *file = nullptr, *format = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
                continue;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // A font that reports no format is still tried; only one reporting another format is
            // skipped.
            if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                std::string(reinterpret_cast<const char *>(format)) != "TrueType")
                continue;
            // FC_INDEX picks the face within a collection file, and index stays 0 when it is
            // absent.
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            try {
                auto face = TFontInformation::ForFile(reinterpret_cast<const char *>(file), index);
                // Coverage is checked again through HarfBuzz's cmap, the same lookup that shaping
                // will use.
                if (face && FaceHasCharacter(face, c))
                    found = face;
            } catch (const std::exception &) {
                // Not a face we can embed (no TrueType outlines, unreadable tables): try the next.
            }
        }
        if (set)
            FcFontSetDestroy(set);
        FcCharSetDestroy(charset);
        FcPatternDestroy(pattern);
    }
    std::lock_guard<std::mutex> guard(lock);
    cache.emplace(key, found);
    return found;
}

bool NeedsUnicodeFont(const std::u16string &text)
{
    // Each UTF-16 unit is tested on its own, and the first unit that WinAnsiCode rejects ends the
    // scan.
    for (char16_t u : text)
        if (WinAnsiCode(u) < 0)
            return true;
    return false;
}

} // namespace pdftext
