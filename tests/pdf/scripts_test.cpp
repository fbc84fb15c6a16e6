// Text in every script: bidi order, face fallback and shaping of the Unicode font variant, the
// embedded font subsets with their ToUnicode maps, and counting reports whose company, till and
// employee are written in many scripts, checked with qpdf, poppler, HarfBuzz's hb-shape and our
// renderer beside pdftoppm.
#include "../support/CommandOutput.h"
#include "../support/TempFolder.h"
#include "render_compare.h"

#include "data/CountingReport.h"
#include "dataset/MemDataSet.h"
#include "pdf/FontSubset.h"
#include "pdf/PDFCanvas.h"
#include "pdf/PDFFont.h"
#include "pdf/PDFObjects.h"
#include "pdf/PDFReader.h"
#include "pdf/PDFReport.h"
#include "pdf/PDFImage.h"
#include "pdf/TextShaper.h"
#include "pdf/render/PDFRenderer.h"
#include "platform/LocaleFormat.h"

#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

bool haveTool(const std::string &tool) { return !commandOutput("command -v " + tool + " 2>/dev/null").empty(); }

std::string missingTools()
{
    std::string missing;
    for (const char *tool : {"qpdf", "pdffonts", "pdftotext", "pdftoppm", "hb-shape", "fc-list"})
        if (!haveTool(tool))
            missing += std::string(tool) + " ";
    return missing;
}

std::shared_ptr<const TFontInformation> dejaVu() { return TFontInformation::ForFace("DejaVu Sans", 400, false); }

// The faces the cases need: DejaVu Sans, and faces for CJK, Devanagari and emoji.
std::string missingFaces()
{
    std::string missing;
    // FontInformation lookup can either throw or quietly hand back another family when DejaVu Sans
    // is absent, so both outcomes count the face as missing and the shaping tests skip instead of
    // failing.
    try {
        if (dejaVu()->FamilyName() != "DejaVu Sans")
            missing += "DejaVu Sans ";
    } catch (const std::exception &) {
        missing += "DejaVu Sans ";
    }
    // One sample character each for CJK, Devanagari and emoji; the label prints the code point in
    // decimal through to_string, so U+6771 appears as "U+26481".
    for (char32_t c : {U'\u6771', U'\u0928', U'\U0001F355'})
        if (!pdftext::FallbackFace(c, 400, false))
            missing += "a face for U+" + std::to_string(static_cast<unsigned>(c)) + " ";
    return missing;
}

// ShapeText and the canvas take UTF-16, while the cases are typed as UTF-8 literals.
std::u16string utf16(const std::string &utf8) { return platform::utf8ToUtf16(utf8); }

// ---- shaping ---------------------------------------------------------------------------------------------

TEST(ScriptsShaping, RunsComeInVisualOrderWithTheirFaces)
{
    // A machine without these faces would give other runs and glyphs, so the test skips instead of
    // failing.
    if (const std::string missing = missingFaces(); !missing.empty())
        GTEST_SKIP() << "fonts missing: " << missing;
    const auto face = dejaVu();
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<std::string, bool>> runs; // text of each run in visual order, right-to-left
    };
    // Runs are listed in visual order with their direction flag; in "Arabic first" the digits come
    // out as the first run and the trailing space belongs to the Arabic run, and in the CJK case
    // the direction never changes, yet the text splits into three runs because the face changes.
    const std::vector<Case> cases = {
        {"Latin only", "Łódź", {{"Łódź", false}}},
        {"Hebrew inside Latin", "ab שלום cd", {{"ab ", false}, {"שלום", true}, {" cd", false}}},
        {"Arabic first", "شركة النور 12", {{"12", false}, {"شركة النور ", true}}},
        {"CJK from a fallback face", "x東京y", {{"x", false}, {"東京", false}, {"y", false}}},
    };
    for (const Case &c : cases) {
        const std::u16string text = utf16(c.text);
        const pdftext::ShapedText shaped = pdftext::ShapeText(text, face);
        std::vector<std::pair<std::string, bool>> runs;
        for (const pdftext::ShapedRun &run : shaped.Runs)
            runs.emplace_back(platform::utf16ToUtf8(text.substr(run.Start, run.Length)), run.RightToLeft);
        EXPECT_EQ(runs, c.runs) << c.name;
    }
    // The CJK run is set in another face, which has the glyphs the default face lacks.
    const pdftext::ShapedText cjk = pdftext::ShapeText(utf16("x東京y"), face);
    ASSERT_EQ(cjk.Runs.size(), 3u);
    EXPECT_EQ(cjk.Runs[0].Face, face);
    EXPECT_NE(cjk.Runs[1].Face, face);
    // Glyph 0 is .notdef, so every glyph being nonzero shows that the fallback face really covers
    // both ideographs.
    for (const pdftext::ShapedGlyph &g : cjk.Runs[1].Glyphs)
        EXPECT_NE(g.Glyph, 0);
}

TEST(ScriptsShaping, GlyphsOfRightToLeftRunsAndMissingCharacters)
{
    if (const std::string missing = missingFaces(); !missing.empty())
        GTEST_SKIP() << "fonts missing: " << missing;
    const auto face = dejaVu();
    // Hebrew: one glyph per letter, the last letter leftmost.
    const std::u16string shalom = utf16("שלום");
    const pdftext::ShapedText hebrew = pdftext::ShapeText(shalom, face);
    ASSERT_EQ(hebrew.Runs.size(), 1u);
    ASSERT_EQ(hebrew.Runs[0].Glyphs.size(), 4u);
    // Visual order reverses the four letters: glyph i is the cmap glyph of letter 3 - i, so glyph
    // 0 is the last letter.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(hebrew.Runs[0].Glyphs[i].Glyph, pdftext::FaceGlyph(face, shalom[3 - i])) << i;
    // Arabic joins: the initial form of the first letter is not its isolated glyph.
    const std::u16string arabic = utf16("شركة");
    const pdftext::ShapedText joined = pdftext::ShapeText(arabic, face);
    ASSERT_EQ(joined.Runs.size(), 1u);
    // After the reversal the first letter sits at back(); shaping must give it a joined form, so
    // it differs from the plain cmap glyph that FaceGlyph returns.
    EXPECT_NE(joined.Runs[0].Glyphs.back().Glyph, pdftext::FaceGlyph(face, arabic[0]));
    // An unassigned code point has no face: it stays in the face asked for, as .notdef.
    const pdftext::ShapedText missing = pdftext::ShapeText(u"A\u0378B", face);
    ASSERT_EQ(missing.Runs.size(), 1u);
    ASSERT_EQ(missing.Runs[0].Glyphs.size(), 3u);
    EXPECT_EQ(missing.Runs[0].Glyphs[1].Glyph, 0);
    EXPECT_EQ(missing.Runs[0].Face, face);
    // Advances per unit: a cluster's advance on its first unit, the sum is the run's width.
    const std::vector<double> advances = hebrew.UnitAdvances();
    ASSERT_EQ(advances.size(), 4u);
    double sum = 0;
    for (double a : advances)
        sum += a;
    EXPECT_NEAR(sum, hebrew.Runs[0].Width() * 1000.0 / face->UnitsPerEm, 1e-6);
}

// ---- subsets -----------------------------------------------------------------------------------------------

TEST(ScriptsSubset, KeepsTheGlyphNumbersAndOnlyTheGlyphsAsked)
{
    if (const std::string missing = missingFaces(); !missing.empty())
        GTEST_SKIP() << "fonts missing: " << missing;
    const auto face = dejaVu();
    // Glyph numbers come from the full face's cmap for the four Polish letters.
    const std::vector<uint16_t> glyphs = {face->GlyphIndex(U'Ł'), face->GlyphIndex(U'ó'), face->GlyphIndex(U'd'),
                                          face->GlyphIndex(U'ź')};
    const std::string program = pdftext::SubsetFontProgram(*face, glyphs);
    // The subset must be under a twentieth of the full font file.
    EXPECT_LT(program.size() * 20, face->FileData().size()) << program.size();
    // Reparsing the subset: NumGlyphs above the largest requested glyph number and equal advances
    // show that glyph numbers are kept, not renumbered into a compact range.
    const TFontInformation subset(program, fifBasic | fifWidths);
    EXPECT_GT(subset.NumGlyphs, *std::max_element(glyphs.begin(), glyphs.end()));
    for (uint16_t g : glyphs)
        EXPECT_EQ(subset.GlyphAdvance(g), face->GlyphAdvance(g)) << g;

    // The tag is six capitals, the same for the same glyph list and different when the list
    // differs.
    const std::string tag = pdftext::SubsetTag("DejaVuSans", glyphs);
    EXPECT_TRUE(std::regex_match(tag, std::regex("[A-Z]{6}"))) << tag;
    EXPECT_EQ(tag, pdftext::SubsetTag("DejaVuSans", glyphs));
    EXPECT_NE(tag, pdftext::SubsetTag("DejaVuSans", {glyphs[0], glyphs[1]}));
}

// The canvas alone: a ligature maps to both its characters, .notdef to none, and every face used
// (the fallback included) is an embedded subset.
TEST(ScriptsSubset, ToUnicodeMapsWhatEachGlyphDraws)
{
    if (const std::string missing = missingFaces(); !missing.empty())
        GTEST_SKIP() << "fonts missing: " << missing;
    TPDFWriter writer;
    TPDFFontCollection fonts(writer);
    TPDFImageCollection images(writer);
    TPDFDictionary resources;
    TPDFCanvas canvas;
    // Page size is in hundredths of a point: 59528 by 84189 is 595.28 by 841.89 pt, A4.
    canvas.StartPage(59528, 84189);
    canvas.SetTargets(&fonts, &images, &resources);
    canvas.Font.FaceName = "DejaVu Sans";
    canvas.Font.SetSize(12);
    // The text holds Ł, the "fi" pair, a CJK ideograph and an unassigned code point between A and
    // B, covering a normal glyph, a ligature, a fallback face and .notdef in one call.
    canvas.TextOut(600, 600, u"\u0141fi \u6771 A\u0378B");
    canvas.EndPage();
    // WriteContent only works after EndPage, and WriteFonts creates the font, descriptor and
    // ToUnicode objects that the checks below read from the writer.
    std::string content;
    canvas.WriteContent(content);
    fonts.WriteFonts();

    const auto face = dejaVu();
    // The true flag selects the Unicode (Type0) variant of the canvas font.
    TFontRef &main = fonts.FontFor(canvas.Font, true);
    EXPECT_TRUE(std::regex_match(main.SubsetTag, std::regex("[A-Z]{6}"))) << main.SubsetTag;
    EXPECT_EQ(writer.Dictionary(main.FontObject)->NameOf("BaseFont"), main.SubsetTag + "+DejaVuSans");
    EXPECT_EQ(writer.Dictionary(main.DescriptorObject)->NameOf("FontName"), main.SubsetTag + "+DejaVuSans");
    ASSERT_NE(main.FontFileObject, 0);
    const std::string cmap = writer.Dictionary(main.ToUnicodeObject)->DecodedStreamData();
    // Glyph codes in the content and the ToUnicode map are written as four upper-case hex digits,
    // so lookups use the same form.
    auto hex4 = [](unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", v);
        return std::string(b);
    };
    // "fi" is one glyph in DejaVu Sans: it stands for both letters.
    const unsigned fi = 0xFB01;
    const uint16_t ligature = pdftext::FaceGlyph(face, fi);
    ASSERT_NE(ligature, 0);
    EXPECT_NE(content.find(hex4(ligature)), std::string::npos) << content;
    // The ligature's bfchar entry maps one glyph code to the two UTF-16 units of f and i.
    EXPECT_NE(cmap.find("<" + hex4(ligature) + "> <00660069>"), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("<" + hex4(face->GlyphIndex(0x141)) + "> <0141>"), std::string::npos) << cmap;
    // .notdef is drawn for U+0378 and mapped to nothing.
    EXPECT_NE(content.find("0000"), std::string::npos) << content;
    // The first "<0000>" must be the code space range line; any bfchar entry for glyph 0 would
    // come earlier or be a second match.
    EXPECT_EQ(cmap.find("<0000>"), cmap.find("<0000> <FFFF>")) << cmap; // only the code space range
    EXPECT_EQ(cmap.find("0378"), std::string::npos) << cmap;
    // .notdef counts as used, so it is in the subset, even though it has no Unicode mapping.
    EXPECT_EQ(main.UsedGlyphs.count(0), 1u);
    // The CJK character comes from a second embedded subset font.
    EXPECT_EQ(fonts.Count(), 2);
    const auto cjkFace = pdftext::FallbackFace(0x6771, 400, false);
    // FontForFace looks up the reference for the fallback face at the canvas font's size and
    // style.
    TFontRef &cjk = fonts.FontForFace(cjkFace, canvas.Font);
    EXPECT_NE(&cjk, &main);
    EXPECT_NE(cjk.FontFileObject, 0);
    EXPECT_EQ(cjk.UsedGlyphs.count(pdftext::FaceGlyph(cjkFace, 0x6771)), 1u);
    const std::string cjkMap = writer.Dictionary(cjk.ToUnicodeObject)->DecodedStreamData();
    EXPECT_NE(cjkMap.find("<" + hex4(pdftext::FaceGlyph(cjkFace, 0x6771)) + "> <6771>"), std::string::npos) << cjkMap;
    // The fallback font must also be listed under the page's Font resources, or the content could
    // not select it.
    EXPECT_NE(resources.FindAs<TPDFDictionary>("Font")->Find(cjk.ResourceName), nullptr);
}

// ---- counting reports --------------------------------------------------------------------------------------

struct Names {
    // label names the output files and the trace of each report.
    const char *label;
    std::string company, till, employee;
};

// Each report mixes scripts across company, till and employee, so a single report needs both the
// simple and the Unicode font variants; the emoji set keeps a plain Latin employee.
const std::vector<Names> kReports = {
    {"latin", "Łódź", "Zoë", "Müller & Söhne"},
    {"rtl", "شركة النور", "שלום", "Καλημέρα"},
    {"asia", "Привет мир", "東京", "नमस्ते"},
    {"emoji", "😀", "🍕", "Alice"},
};

// Column order is kind, text, count, value, set by position in each record; the three rows give
// one line, a subtotal and a total, enough for the report to draw its table.
IMemDataSetPtr sheet()
{
    IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
    const struct {
        int kind;
        const char *text;
        int count;
        std::int64_t value;
    } rows[] = {{0, "2 Euro", 3, 60000}, {4, "Coins subtotal", 0, 60000}, {5, "Total", 0, 60000}};
    for (const auto &r : rows) {
        TMemRecord *rec = v->Append();
        rec->SetInteger(0, r.kind);
        rec->SetAnsiString(1, r.text);
        rec->SetInteger(2, r.count);
        rec->SetCurrency(3, r.value);
    }
    return v;
}

std::string reportPdf(const std::string &company, const std::string &till, const std::string &employee)
{
    // All fields except the three names are fixed, so the reports of one run differ only in the
    // scripts of those names.
    TStoredCounting c;
    c.ID = 7;
    c.UserID = 3;
    c.UserName = employee;
    c.When = 46368.5;
    c.Currency = "EUR";
    c.CashDrawer = till;
    c.CompanyName = company;
    c.Values = sheet();
    // Static because options keeps only a pointer: the locale has to outlive the builder, and one
    // instance serves every call.
    static platform::LocaleFormat locale("en_US");
    TCountingReportOptions options;
    options.Locale = &locale;
    auto builder = BuildCountingReport(c, nullptr, options);
    std::ostringstream out;
    builder->SaveToStream(&out);
    return out.str();
}

// Binary mode keeps the PDF bytes unchanged on every platform.
void writeFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Glyph codes written per font resource name, in content order, as 4-digit upper-case hex.
std::map<std::string, std::string> glyphStreams(const std::string &content)
{
    std::map<std::string, std::string> streams;
    std::string font;
    static const std::regex token(R"(/(\w+)\s+[\d.]+\s+Tf|<([0-9A-F]*)>)");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), token); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched)
            font = (*it)[1];
        else
            streams[font] += (*it)[2];
    }
    return streams;
}

// hb-shape's glyph numbers for a text in a font file, as 4-digit hex.
std::string hbShape(const std::string &file, const std::string &text, bool &notdef)
{
    const std::string out =
        commandOutput("hb-shape --no-glyph-names --no-positions --no-clusters '" + file + "' '" + text + "' 2>&1");
    std::string hex;
    notdef = false;
    static const std::regex number(R"(\d+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), number); it != std::sregex_iterator(); ++it) {
        const unsigned g = static_cast<unsigned>(std::stoul((*it)[0]));
        notdef = notdef || g == 0;
        char b[8];
        std::snprintf(b, sizeof b, "%04X", g);
        hex += b;
    }
    return hex;
}

// Only matches at multiples of four count, so a match cannot straddle two glyph codes: in
// "12345678", "3456" at offset 2 is rejected.
bool containsAligned(const std::string &haystack, const std::string &needle)
{
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        if (at % 4 == 0)
            return true;
    return false;
}

class ScriptsReport : public ::testing::Test {
protected:
    // GTEST_SKIP inside SetUp also skips the test body, so none of the external commands run
    // without their tools and faces.
    void SetUp() override
    {
        if (const std::string missing = missingTools(); !missing.empty())
            GTEST_SKIP() << "tools missing: " << missing;
        if (const std::string missing = missingFaces(); !missing.empty())
            GTEST_SKIP() << "fonts missing: " << missing;
    }
    // Each test gets its own temporary folder for the PDFs and page images.
    testsupport::TempFolder dir{"tw_scripts"};
    // TW_KEEP_SCRIPTS keeps the documents and page images for a look.
    void Keep()
    {
        if (!std::getenv("TW_KEEP_SCRIPTS"))
            return;
        // Copied into a sibling folder; the error_code overload keeps a failed copy from throwing
        // inside the test.
        const std::filesystem::path kept = dir.Path().parent_path() / "tw_scripts_kept";
        std::error_code ec;
        std::filesystem::copy(
            dir.Path(), kept,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
        std::printf("kept in %s\n", kept.c_str());
    }
};

TEST_F(ScriptsReport, SubsetFontsSearchableTextAndTheGlyphsHarfBuzzGives)
{
    for (const Names &names : kReports) {
        const std::string pdf = dir.File(std::string(names.label) + ".pdf");
        const std::string bytes = reportPdf(names.company, names.till, names.employee);
        writeFile(pdf, bytes);
        SCOPED_TRACE(names.label);

        // qpdf prints this exact phrase when the file's structure and streams decode cleanly.
        const std::string check = commandOutput("qpdf --check '" + pdf + "' 2>&1");
        EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;

        // pdffonts: every Type0 font is an embedded subset with a tag; the WinAnsi fonts are not embedded.
        const std::string fontsList = commandOutput("pdffonts '" + pdf + "' 2>&1");
        // Columns: name, type (lazy, since types such as "CID TrueType" hold spaces), encoding,
        // emb, sub, uni, object and generation numbers; header and rule lines do not match and are
        // skipped.
        static const std::regex line(R"(^(\S+)\s+(.+?)\s+(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
        int subsets = 0, simple = 0;
        std::istringstream lines(fontsList);
        for (std::string l; std::getline(lines, l);) {
            std::smatch m;
            if (!std::regex_match(l, m, line))
                continue;
            // A Type0 font with a TrueType descendant is listed as "CID TrueType": it must carry
            // the six-letter tag and be both embedded and a subset, while every other font must
            // not be embedded.
            if (m[2] == "CID TrueType") {
                ++subsets;
                EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("[A-Z]{6}\\+\\S+"))) << l;
                EXPECT_EQ(m[4], "yes") << l;
                EXPECT_EQ(m[5], "yes") << l;
            } else {
                ++simple;
                EXPECT_EQ(m[4], "no") << l;
            }
        }
        EXPECT_GE(subsets, 1) << fontsList;
        EXPECT_GE(simple, 1) << fontsList;

        // pdftotext: each name as typed.
        const std::string text = commandOutput("pdftotext '" + pdf + "' - 2>&1");
        for (const std::string &name : {names.company, names.till, names.employee})
            EXPECT_NE(text.find(name), std::string::npos) << "\"" << name << "\" not in:\n" << text;

        // The glyphs written for each name that needs the Unicode variant are, in visual order,
        // what hb-shape gives for the font file of the subset that holds them.
        TPDFReader reader(bytes);
        std::string content;
        // Contents may be one stream or an array of streams; the array's streams are joined in
        // order.
        auto *page = reader.Page(0);
        TPDFObject *contents = reader.Resolve(page->Find("Contents"));
        if (auto *array = dynamic_cast<TPDFArray *>(contents)) {
            for (int i = 0; i < array->Count(); ++i)
                content += reader.StreamData(*reader.ResolveAs<TPDFDictionary>(array->Item(i)));
        } else {
            content = reader.StreamData(*dynamic_cast<TPDFDictionary *>(contents));
        }
        const auto streams = glyphStreams(content);
        std::map<std::string, std::string> files; // resource name -> font file
        auto *fontResources = reader.ResolveAs<TPDFDictionary>(reader.PageResources(0)->Find("Font"));
        ASSERT_NE(fontResources, nullptr);
        // Each Type0 resource is matched to its installed font file: dropping the seven-character
        // "ABCDEF+" tag prefix from BaseFont gives the PostScript name, and fc-list prints "path:
        // ", so the text before the colon is the path; shaping the full file is valid only because
        // subsets keep the original glyph numbers.
        for (size_t i = 0; i < fontResources->Keys.size(); ++i) {
            auto *font = reader.ResolveAs<TPDFDictionary>(fontResources->Values[i].get());
            if (font->NameOf("Subtype") != "Type0")
                continue;
            const std::string base = font->NameOf("BaseFont");
            ASSERT_GT(base.size(), 7u) << base;
            const std::string file = commandOutput("fc-list ':postscriptname=" + base.substr(7) + "' file");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(file, m, std::regex(R"(^(\S+):)"))) << base << ": " << file;
            files[fontResources->Keys[i]] = m[1];
        }
        for (const std::string &name : {names.company, names.till, names.employee}) {
            // Names without this need are written with the simple fonts as literal strings, which
            // glyphStreams does not collect.
            if (!pdftext::NeedsUnicodeFont(utf16(name)))
                continue;
            bool found = false;
            std::string tried;
            // Every Type0 font is tried, since the name may sit in the main face or a fallback
            // face; a font giving .notdef for the name is passed over.
            for (const auto &[resource, file] : files) {
                bool notdef = false;
                const std::string glyphs = hbShape(file, name, notdef);
                tried += file + ": " + glyphs + "\n";
                auto stream = streams.find(resource);
                if (!notdef && !glyphs.empty() && stream != streams.end() && containsAligned(stream->second, glyphs))
                    found = true;
            }
            EXPECT_TRUE(found) << "\"" << name << "\" not written as hb-shape sets it; tried\n" << tried;
        }
    }
    Keep();
}

TEST_F(ScriptsReport, OurRendererAgreesWithPoppler)
{
    // Both renderers draw at 100 dpi, so the two page images have equal pixel sizes.
    constexpr int kDpi = 100;
    for (const Names &names : kReports) {
        SCOPED_TRACE(names.label);
        const std::string bytes = reportPdf(names.company, names.till, names.employee);
        const std::string pdf = dir.File(std::string(names.label) + ".pdf");
        writeFile(pdf, bytes);
        TPDFReader reader(bytes);
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        const QImage ours = renderer.RenderPage(0, kDpi, 2);
        ours.save(QString::fromStdString(dir.File(std::string(names.label) + "_ours.png")));
        // popplerPage leaves its image as poppler_1.png in the folder; renaming it keeps each
        // report's image when the next one is rendered.
        const QImage reference = popplerPage(pdf, 1, kDpi, dir.Path().string());
        ASSERT_FALSE(reference.isNull());
        QFile::rename(QString::fromStdString(dir.File("poppler_1.png")),
                      QString::fromStdString(dir.File(std::string(names.label) + "_poppler.png")));
        // The pages may differ slightly in antialiasing, so only a mean grey difference of at most
        // 6 and at most 3% of far-off pixels are allowed.
        const PageDifference d = comparePages(ours, reference);
        EXPECT_TRUE(d.sizeMatches);
        EXPECT_LE(d.meanDifference, 6.0);
        EXPECT_LE(d.farShare, 0.03);
        // The names are drawn: the header area is not blank in our image.
        const QImage header = blurredGrey(ours.copy(0, kDpi, ours.width(), kDpi));
        int dark = 0;
        for (int y = 0; y < header.height(); ++y)
            for (int x = 0; x < header.width(); ++x)
                dark += header.constScanLine(y)[x] < 128;
        EXPECT_GT(dark, 200);
    }
    Keep();
}

TEST_F(ScriptsReport, OneNonLatinNameStaysSmall)
{
    // Embedding a subset instead of a whole font must keep the Polish report within three times
    // the plain one.
    const std::string plain = reportPdf("Lodz", "Till 1", "Alice");
    const std::string polish = reportPdf("Łódź", "Till 1", "Alice");
    EXPECT_LE(polish.size(), 3 * plain.size()) << polish.size() << " bytes against " << plain.size();
    // Only the Polish report carries a font program, a subset.
    const std::string plainFile = dir.File("plain.pdf"), polishFile = dir.File("polish.pdf");
    writeFile(plainFile, plain);
    writeFile(polishFile, polish);
    // pdffonts writes " yes " only in the embedded and subset columns, so the plain report embeds
    // no font at all.
    EXPECT_EQ(commandOutput("pdffonts '" + plainFile + "'").find(" yes "), std::string::npos);
    EXPECT_TRUE(std::regex_search(commandOutput("pdffonts '" + polishFile + "'"),
                                  std::regex(R"([A-Z]{6}\+\S+\s+CID TrueType\s+Identity-H\s+yes yes)")));
    Keep();
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the QGuiApplication start without a display; it is created
    // before the tests so the rendering test runs inside it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
