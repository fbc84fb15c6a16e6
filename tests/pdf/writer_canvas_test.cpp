// PDF canvas translation, fonts, images and the virtual printer.
#include "../support/ThrowMessage.h"
#include "base/Assert.h"
#include "pdf/FontInformation.h"
#include "pdf/PDFCanvas.h"
#include "pdf/PDFFont.h"
#include "pdf/PDFImage.h"
#include "pdf/PDFObjects.h"
#include "pdf/PDFPrinter.h"
#include "pdf/PDFStreams.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// fontconfig keeps process-wide caches; free them when the tests are done so that the leak
// checker sees only what this code leaves behind.
class FontconfigCleanup : public ::testing::Environment {
public:
    // FcFini runs once after all tests have finished.
    void TearDown() override { FcFini(); }
};
// Registration happens during static initialisation, before main; gtest takes ownership of the
// environment.
const auto *const kCleanup = ::testing::AddGlobalTestEnvironment(new FontconfigCleanup);

// The search restarts one character past each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t Occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A canvas on an A4 page of its own small document.
struct Page {
    TPDFWriter writer;
    TPDFFontCollection fonts{writer};
    TPDFImageCollection images{writer};
    TPDFDictionary resources;
    TPDFCanvas canvas;
    Page()
    {
        // Hundredths of a point: A4 is 595.28 by 841.89 pt.
        canvas.StartPage(59528, 84189);
        canvas.SetTargets(&fonts, &images, &resources);
    }
    std::string Content()
    {
        canvas.EndPage();
        std::string out;
        canvas.WriteContent(out);
        return out;
    }
};

// Device values are hundredths of a point, written with at most two decimals, no trailing zeros
// and a trailing space: 150 gives "1.5 ", 5 gives "0.05 ".
TEST(WriterCanvasNumbers, CoordinatesInPoints)
{
    struct Case {
        long value;
        const char *text;
    } cases[] = {{59528, "595.28 "}, {1200, "12 "}, {150, "1.5 "},  {5, "0.05 "},      {105, "1.05 "},
                 {-150, "-1.5 "},    {0, "0 "},     {-7, "-0.07 "}, {84189, "841.89 "}};
    for (const auto &c : cases) {
        std::string out;
        PDFWriteCoordinate(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// An ended page with nothing drawn writes an empty content string; Reset returns to the unfinished
// state, and drawing with no open page throws EInternalError.
TEST(WriterCanvas, ContentOnlyAfterThePageEnded)
{
    TPDFCanvas canvas;
    canvas.StartPage(59528, 84189);
    std::string out;
    EXPECT_EQ(ThrowMessage([&] { canvas.WriteContent(out); }), "Cannot collect metadata when not finalized.");
    canvas.EndPage();
    EXPECT_NO_THROW(canvas.WriteContent(out));
    EXPECT_EQ(out, "");
    canvas.Reset();
    EXPECT_EQ(ThrowMessage([&] { canvas.WriteContent(out); }), "Cannot collect metadata when not finalized.");
    EXPECT_THROW(canvas.Rectangle(0, 0, 1, 1), EInternalError); // no page open
}

TEST(WriterCanvas, RectangleAndColours)
{
    Page p;
    // Colours are 0xRRGGBB scaled to 0..1, 0x80 giving 0.502; the pen width of 12 device units at
    // 600 per inch is 1.44 pt, and y is flipped from the 841.89 pt top, so the rectangle spanning
    // 600..1200 sits at 697.89.
    p.canvas.Pen = TPDFPen{0xFF0000, 12, kPenSolid};
    p.canvas.Brush = TPDFBrush{0x0080FF, kBrushSolid};
    p.canvas.Rectangle(600, 600, 1200, 1200);
    // The second rectangle, from 1200 to 1800, has its bottom at 841.89 - 216 = 625.89 and only
    // its path and painting operators in the content.
    p.canvas.Rectangle(600, 1200, 1200, 1800); // unchanged pen and brush: not repeated
    EXPECT_EQ(p.Content(), "1 0 0 RG\n1.44 w\n0 0.502 1 rg\n72 697.89 72 72 re\nB*\n72 625.89 72 72 re\nB*\n");
}

// Colours with three equal components are written with the one-value G and g operators, and RGB is
// never used.
TEST(WriterCanvas, GreysUseGrayOperators)
{
    Page p;
    p.canvas.Pen = TPDFPen{0x808080, 12, kPenSolid};
    p.canvas.Brush = TPDFBrush{0x404040, kBrushSolid};
    p.canvas.Ellipse(0, 0, 600, 600);
    p.canvas.Pen.Color = 0x000000;
    p.canvas.Brush.Color = 0xFFFFFF;
    p.canvas.Rectangle(0, 0, 600, 600);
    const std::string content = p.Content();
    EXPECT_NE(content.find("0.502 G\n"), std::string::npos);
    EXPECT_NE(content.find("0.251 g\n"), std::string::npos);
    EXPECT_NE(content.find("0 G\n"), std::string::npos);
    EXPECT_NE(content.find("1 g\n"), std::string::npos);
    EXPECT_EQ(content.find("rg"), std::string::npos);
    EXPECT_EQ(content.find("RG"), std::string::npos);
}

// Text and fill-only shapes must write no line width or stroke colour while the pen is null.
TEST(WriterCanvas, NoPenStateWithoutStroking)
{
    Page p;
    p.canvas.Font.SetSize(12);
    p.canvas.TextOut(600, 600, u"Total");
    p.canvas.Pen.Style = kPenNull;
    p.canvas.Brush = TPDFBrush{0xE0E0E0, kBrushSolid};
    p.canvas.Rectangle(600, 900, 1800, 1000);
    p.canvas.Polygon({{0, 0}, {100, 0}, {50, 80}});
    const std::string content = p.Content();
    EXPECT_EQ(content.find(" w\n"), std::string::npos);
    EXPECT_EQ(content.find("RG"), std::string::npos);
    EXPECT_EQ(content.find(" G\n"), std::string::npos);
}

// Polygon closes its figure, giving the closing operators b*, b, f*, f, s and n; the path bracket
// is not closed by the operator, giving B*, B and S; fill mode picks the even-odd star forms.
TEST(WriterCanvas, PaintingOperatorTable)
{
    struct Case {
        int pen, brush, fillMode;
        bool path; // path bracket (not closed by the operator) or polygon (closed)
        const char *op;
    } cases[] = {
        {kPenSolid, kBrushSolid, kFillAlternate, false, "b*"}, {kPenSolid, kBrushSolid, kFillWinding, false, "b"},
        {kPenNull, kBrushSolid, kFillAlternate, false, "f*"},  {kPenNull, kBrushSolid, kFillWinding, false, "f"},
        {kPenSolid, kBrushNull, kFillAlternate, false, "s"},   {kPenNull, kBrushNull, kFillWinding, false, "n"},
        {kPenSolid, kBrushSolid, kFillAlternate, true, "B*"},  {kPenSolid, kBrushSolid, kFillWinding, true, "B"},
        {kPenNull, kBrushSolid, kFillAlternate, true, "f*"},   {kPenNull, kBrushSolid, kFillWinding, true, "f"},
        {kPenSolid, kBrushNull, kFillWinding, true, "S"},      {kPenNull, kBrushNull, kFillWinding, true, "n"},
    };
    for (const auto &c : cases) {
        Page p;
        p.canvas.Pen.Style = c.pen;
        p.canvas.Brush.Style = c.brush;
        p.canvas.SetPolyFillMode(c.fillMode);
        // 600 device units are 72 pt, so the points become 0 841.89, 72 841.89 and 36 769.89.
        const std::vector<TDLPoint> points{{0, 0}, {600, 0}, {300, 600}};
        if (c.path) {
            p.canvas.BeginPath();
            p.canvas.Polyline(points);
            p.canvas.EndPath();
            p.canvas.StrokeAndFillPath();
        } else {
            p.canvas.Polygon(points);
        }
        const std::string content = p.Content();
        EXPECT_NE(content.find("0 841.89 m\n72 841.89 l\n36 769.89 l\n" + std::string(c.op) + "\n"), std::string::npos)
            << c.op << "\n"
            << content;
    }
}

// MoveTo and LineTo outside a bracket are stroked at once with the default pen, black at 0.12 pt;
// CloseFigure adds h, and AbortPath drops the bracketed rectangle, which writes nothing.
TEST(WriterCanvas, PathBracketsAndLines)
{
    Page p;
    p.canvas.MoveTo(0, 0);
    p.canvas.LineTo(600, 0);
    p.canvas.BeginPath();
    p.canvas.MoveTo(0, 600);
    p.canvas.LineTo(600, 600);
    p.canvas.CloseFigure();
    p.canvas.EndPath();
    p.canvas.StrokePath();
    p.canvas.BeginPath();
    p.canvas.Rectangle(0, 0, 600, 600);
    p.canvas.AbortPath();
    EXPECT_EQ(p.Content(), "0 G\n0.12 w\n0 841.89 m\n72 841.89 l\nS\n0 769.89 m\n72 769.89 l\nh\nS\n");
}

// A 600-unit ellipse is a circle of 36 pt radius centred at 36, 805.89; curves are 4 for the
// ellipse, 1 for the counter-clockwise quarter, 3 each for the clockwise arc, pie and chord, and 4
// for the round rectangle, 18 in all.
TEST(WriterCanvas, ArcsEllipsesAndCorners)
{
    Page p;
    p.canvas.Ellipse(0, 0, 600, 600);
    p.canvas.Arc(0, 0, 600, 600, 600, 300, 300, 0); // a quarter, counter-clockwise
    p.canvas.SetArcDirection(kArcClockwise);
    p.canvas.Arc(0, 0, 600, 600, 600, 300, 300, 0); // three quarters
    p.canvas.Pie(0, 0, 600, 600, 600, 300, 300, 0);
    p.canvas.Chord(0, 0, 600, 600, 600, 300, 300, 0);
    p.canvas.RoundRect(0, 0, 600, 600, 120, 120);
    const std::string content = p.Content();
    // The ellipse: four Bezier quarters starting at its right end.
    EXPECT_NE(content.find("72 805.89 m\n72 825.77 55.88 841.89 36 841.89 c\n"), std::string::npos) << content;
    // The counter-clockwise quarter ends at the top; the clockwise one takes three segments.
    EXPECT_NE(content.find("72 805.89 m\n72 825.77 55.88 841.89 36 841.89 c\nS\n"), std::string::npos);
    EXPECT_EQ(Occurrences(content, " c\n"), 4u + 1 + 3 + 3 + 3 + 4);
    EXPECT_NE(content.find("36 805.89 m\n72 805.89 l\n"), std::string::npos); // the pie starts at the centre
    EXPECT_EQ(Occurrences(content, "b*\n"), 4u);                              // ellipse, pie, chord, round rectangle
}

// Each case is one inch in its mode: 600 device units, 254 tenths of a millimetre, 1000
// thousandths of an inch, 1440 twips; the metric and English modes count y upward, hence the
// negative y.
TEST(WriterCanvas, MapModesAndTransforms)
{
    struct Case {
        int mode;
        int x, y;
        const char *point;
    } cases[] = {
        {kMapText, 600, 600, "72 769.89 "},         {kMapLoMetric, 254, -254, "72 769.89 "},
        {kMapHiMetric, 2540, -2540, "72 769.89 "},  {kMapLoEnglish, 100, -100, "72 769.89 "},
        {kMapHiEnglish, 1000, -1000, "72 769.89 "}, {kMapTwips, 1440, -1440, "72 769.89 "},
    };
    for (const auto &c : cases) {
        Page p;
        p.canvas.SetMapMode(c.mode);
        p.canvas.MoveTo(0, 0);
        p.canvas.LineTo(c.x, c.y);
        EXPECT_NE(p.Content().find(std::string(c.point) + "l\n"), std::string::npos) << c.mode;
    }
    Page bad;
    bad.canvas.SetMapMode(8);
    // An unknown map mode only throws when the content is written.
    EXPECT_EQ(ThrowMessage([&] { bad.Content(); }), "Mapmode not supported!");

    Page moved;
    // Scale first, then move: (300, 300) becomes (1200, 600), i.e. 144 769.89; after SaveDC and
    // the identity, (600, 600) is 72 769.89, and once the restore brings the transform back, (0,
    // 300) maps to (600, 600), the same point.
    moved.canvas.SetWorldTransform(TDLXForm{1, 0, 0, 1, 600, 0});
    moved.canvas.ModifyWorldTransform(TDLXForm{2, 0, 0, 2, 0, 0}, kModifyLeft); // scale first, then move
    moved.canvas.MoveTo(0, 0);
    moved.canvas.LineTo(300, 300);
    moved.canvas.SaveDC();
    moved.canvas.ModifyWorldTransform(TDLXForm{}, kModifyIdentity);
    moved.canvas.LineTo(600, 600);
    moved.canvas.RestoreDC();
    moved.canvas.RestoreDC(); // popping an empty stack does nothing
    moved.canvas.LineTo(0, 300);
    const std::string content = moved.Content();
    EXPECT_NE(content.find("72 841.89 m\n144 769.89 l\nS\n"), std::string::npos) << content;
    EXPECT_NE(content.find("144 769.89 m\n72 769.89 l\nS\n"), std::string::npos) << content;
    EXPECT_NE(content.find("72 769.89 m\n72 769.89 l\nS\n"), std::string::npos) << content;
}

// Only the PdfComment text reaches the content, copied as given; neither Comment call adds
// anything.
TEST(WriterCanvas, CommentsPassThroughOnlyWithTheirMark)
{
    Page p;
    p.canvas.PdfComment("0.5 0 0 RG\n");
    p.canvas.Comment("not for the PDF");
    p.canvas.Comment(std::string("PDX\0x", 5));
    EXPECT_EQ(p.Content(), "0.5 0 0 RG\n");
}

// Text the WinAnsi encoding can hold uses the simple TrueType font with literal strings; other
// text uses the Type0 variant with hex glyph codes; private-use F0xx characters stay simple, and
// the Unicode variant's key ends in an extra "0".
TEST(WriterCanvasText, SimpleAndUnicodeVariants)
{
    struct Case {
        std::u16string text;
        bool unicode;
    } cases[] = {
        {u"Hello", false},        {u"Z\u00e4hlung \u20ac 5", false},
        {u"\uf041\uf042", false}, {u"\u0141\u00f3d\u017a", true},
        {u"ok \u20ba", true},
    };
    for (const auto &c : cases) {
        Page p;
        p.canvas.Font.FaceName = "DejaVu Sans";
        p.canvas.Font.SetSize(12);
        p.canvas.TextOut(600, 600, c.text);
        const std::string content = p.Content();
        ASSERT_EQ(p.fonts.Count(), 1);
        auto *fonts = p.resources.FindAs<TPDFDictionary>("Font");
        ASSERT_NE(fonts, nullptr);
        auto *ref = fonts->FindAs<TPDFReference>("F1");
        ASSERT_NE(ref, nullptr);
        auto *font = p.writer.Dictionary(ref->Number);
        EXPECT_EQ(font->NameOf("Subtype"), c.unicode ? "Type0" : "TrueType");
        EXPECT_EQ(content.find('<') != std::string::npos, c.unicode) << content;
        EXPECT_TRUE(p.resources.FindAs<TPDFArray>("ProcSet")->HasName("Text"));
        EXPECT_EQ(TPDFFontCollection::KeyOf(p.canvas.Font, c.unicode), c.unicode ? "DejaVu Sansbi0" : "DejaVu Sansbi");
    }
}

// A run that starts where the last one ended, or further right on the same baseline, joins one TJ
// array under a single BT and Tf.
TEST(WriterCanvasText, RunsOnOneBaselineMergeAndSizeChangesWriteTf)
{
    Page p;
    p.canvas.Font.SetSize(12);
    const std::u16string first = u"Amount:";
    p.canvas.TextOut(600, 600, first);
    p.canvas.TextOut(600 + p.canvas.TextWidth(first), 600, u" 12,50");
    p.canvas.TextOut(3000, 600, u"EUR"); // same baseline, further right: still one operation
    std::string content = p.Content();
    EXPECT_EQ(Occurrences(content, "Tj\n") + Occurrences(content, "TJ\n"), 1u) << content;
    EXPECT_EQ(Occurrences(content, " Tf\n"), 1u);
    EXPECT_EQ(Occurrences(content, "BT\n"), 1u);
    EXPECT_NE(content.find("[(Amount: 12,50)"), std::string::npos) << content;
    EXPECT_NE(content.find(")]TJ\n"), std::string::npos);

    // A new baseline becomes a relative Td and a size change writes a new Tf; each line gets its
    // own Tj.
    Page q;
    q.canvas.Font.SetSize(12);
    q.canvas.TextOut(600, 600, u"Top");
    q.canvas.TextOut(600, 900, u"Next line");
    q.canvas.Font.SetSize(9);
    q.canvas.TextOut(600, 1200, u"Small");
    content = q.Content();
    EXPECT_EQ(Occurrences(content, "Tj\n"), 3u) << content;
    EXPECT_EQ(Occurrences(content, " Tf\n"), 2u);
    EXPECT_NE(content.find("/F1 12 Tf\n"), std::string::npos);
    EXPECT_NE(content.find("/F1 9 Tf\n"), std::string::npos);
    // The second line moves relative to the first: down by 300 device units = 36 pt.
    EXPECT_NE(content.find("0 -36 Td\n(Next line)Tj\n"), std::string::npos) << content;
}

// The underline is stroked after ET in the text colour, and parentheses and backslashes are
// escaped; Escapement 900 rotates by 90 degrees inside q...Q with the matrix 0 1 -1 0.
TEST(WriterCanvasText, EscapingUnderlineAndRotation)
{
    Page p;
    p.canvas.Font.SetSize(10);
    p.canvas.Font.Underline = true;
    p.canvas.Font.Color = 0x0000FF;
    p.canvas.TextOut(600, 600, u"a(b)\\c");
    p.canvas.Font.Underline = false;
    p.canvas.Font.Escapement = 900;
    p.canvas.TextOut(600, 1200, u"up");
    const std::string content = p.Content();
    EXPECT_NE(content.find("0 0 1 rg\nBT\n"), std::string::npos) << content;
    EXPECT_NE(content.find("(a\\(b\\)\\\\c)Tj\nET\n0 0 1 RG\n"), std::string::npos) << content;
    EXPECT_NE(content.find(" l S\n"), std::string::npos);
    EXPECT_NE(content.find("q\n0 1 -1 0 0 0 cm\n"), std::string::npos) << content;
    EXPECT_NE(content.find("(up)Tj\nET\nQ\n"), std::string::npos) << content;
}

// The simple font's widths run from the first to the last code used, with 0 for codes not drawn;
// the Type0 font's DW is the most frequent width, so glyphs of that width are left out of W.
TEST(WriterCanvasText, FontsWrittenWithTheCodesUsed)
{
    Page p;
    p.canvas.Font.FaceName = "DejaVu Sans";
    p.canvas.Font.SetSize(12);
    p.canvas.TextOut(600, 600, u"BAD");
    p.canvas.TextOut(600, 900, u"\u0410\u0410\u0411 A");
    p.Content();
    p.fonts.WriteFonts();
    auto *simple = p.writer.Dictionary(p.fonts.FontFor(p.canvas.Font, false).FontObject);
    EXPECT_EQ(simple->FindAs<TPDFInteger>("FirstChar")->Value, 'A');
    EXPECT_EQ(simple->FindAs<TPDFInteger>("LastChar")->Value, 'D');
    auto *widths = simple->FindAs<TPDFArray>("Widths");
    ASSERT_EQ(widths->Count(), 4);
    EXPECT_GT(dynamic_cast<TPDFInteger *>(widths->Item(0))->Value, 0);
    EXPECT_EQ(dynamic_cast<TPDFInteger *>(widths->Item(2))->Value, 0); // 'C' was not drawn
    EXPECT_EQ(simple->NameOf("Encoding"), "WinAnsiEncoding");

    TFontRef &unicode = p.fonts.FontFor(p.canvas.Font, true);
    auto *type0 = p.writer.Dictionary(unicode.FontObject);
    EXPECT_EQ(type0->NameOf("Encoding"), "Identity-H");
    EXPECT_NE(type0->Find("ToUnicode"), nullptr);
    auto *cid = p.writer.Dictionary(unicode.DescendantObject);
    EXPECT_EQ(cid->NameOf("Subtype"), "CIDFontType2");
    const int dw = cid->FindAs<TPDFInteger>("DW")->Value;
    EXPECT_EQ(dw, unicode.UsedGlyphs.at(unicode.Info->GlyphIndex(0x410)).Width); // the most used width
    const std::string w = cid->FindAs<TPDFArray>("W")->ToString();
    EXPECT_EQ(w.find(std::to_string(unicode.Info->GlyphIndex(0x410)) + " ["), std::string::npos) << w;
    EXPECT_EQ(unicode.UsedGlyphs.size(), 4u); // A, Be, space, Latin A
    auto *descriptor = p.writer.Dictionary(unicode.DescriptorObject);
    // The Unicode variant embeds a subset: its name carries the six-letter subset tag.
    EXPECT_EQ(descriptor->NameOf("FontName"), unicode.SubsetTag + "+DejaVuSans");
    EXPECT_TRUE(std::regex_match(unicode.SubsetTag, std::regex("[A-Z]{6}"))) << unicode.SubsetTag;
    // Flags 32 is the PDF nonsymbolic flag.
    EXPECT_EQ(descriptor->FindAs<TPDFInteger>("Flags")->Value, 32);
    EXPECT_GT(descriptor->FindAs<TPDFInteger>("StemV")->Value, 0);
}

// A drawn advance that differs from the font's beyond the tolerance splits the string, and a TJ
// number moves the gap: 60 device units are 7.2 pt, and at 12 pt that is 7.2 / 12 * 1000 = 600
// thousandths.
TEST(WriterCanvasText, AdvancesDifferingFromTheFontSplitTheString)
{
    Page p;
    p.canvas.Font.SetSize(12);
    const std::u16string text = u"1234";
    std::vector<int> advances = p.canvas.Advances(text);
    advances[1] += 60; // 60 device units = 7.2 pt: far beyond the tolerance
    p.canvas.ExtTextOut(600, 600, 0, nullptr, text, &advances);
    advances = p.canvas.Advances(text);
    advances[1] += 1; // within the tolerance: no split
    p.canvas.ExtTextOut(600, 1200, 0, nullptr, text, &advances);
    const std::string content = p.Content();
    std::smatch split;
    ASSERT_TRUE(std::regex_search(content, split, std::regex(R"(\[\(12\)-(\d+)\(34\)\]TJ\n)"))) << content;
    // 60 device units at 12 pt are 600 thousandths, give or take the rounding of the advances
    EXPECT_NEAR(std::stoi(split[1]), 600, 10);
    EXPECT_NE(content.find("(1234)Tj\n"), std::string::npos) << content;
}

// The palette is a grey ramp, i * 255 / (entries - 1), or a colour ramp in red with constant blue;
// rows are 4 pixels wide, so a row takes (4 * bits + 7) / 8 bytes, e.g. 1 byte at 1 bit and 4
// bytes at 8 bits, and there are two rows.
std::shared_ptr<TPDFBitmap> Indexed(int bits, int colours, bool grey)
{
    std::vector<uint32_t> palette;
    const int entries = 1 << bits;
    for (int i = 0; i < std::min(colours, entries); ++i) {
        const uint32_t g = static_cast<uint32_t>(i * 255 / (entries - 1));
        palette.push_back(grey ? (g << 16 | g << 8 | g) : static_cast<uint32_t>(i << 16 | 0x20));
    }
    std::string rows((4 * bits + 7) / 8 * 2, '\x12');
    return std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(4, 2, bits, rows, palette));
}

// Grey-ramp palettes become DeviceGray, a 16-entry palette is inlined as a hex string in the
// Indexed space, and a 256-entry palette goes into its own 768-byte stream object (256 * 3),
// referenced as 1 0 R.
TEST(WriterImages, ColourSpacesAndPalettes)
{
    struct Case {
        std::shared_ptr<TPDFBitmap> bitmap;
        const char *space;
        bool separatePalette;
        const char *procSet;
    } cases[] = {
        {Indexed(1, 2, true), "/DeviceGray", false, "ImageB"},
        {Indexed(8, 256, true), "/DeviceGray", false, "ImageB"},
        {Indexed(4, 16, false), "[ /Indexed /DeviceRGB 15 <", false, "ImageI"},
        {Indexed(8, 256, false), "[ /Indexed /DeviceRGB 255 ", true, "ImageI"},
        {std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(2, 1, 24, "\x01\x02\x03\x04\x05\x06")), "/DeviceRGB",
         false, "ImageC"},
    };
    for (const auto &c : cases) {
        Page p;
        p.canvas.StretchDraw({600, 600, 1200, 1200}, c.bitmap);
        // The 600-unit square at 600, 600 becomes a 72 by 72 pt image placed at 72, 697.89.
        EXPECT_EQ(p.Content(), "q\n72 0 0 72 72 697.89 cm\n/I1 Do\nQ\n");
        auto *ref = p.resources.FindAs<TPDFDictionary>("XObject")->FindAs<TPDFReference>("I1");
        TPDFDictionary *image = p.writer.Dictionary(ref->Number);
        const std::string text = image->Find("ColorSpace")->ToString();
        EXPECT_EQ(text.substr(0, std::string(c.space).size()), c.space) << text;
        EXPECT_EQ(p.writer.ObjectCount(), c.separatePalette ? 2 : 1);
        if (c.separatePalette) {
            EXPECT_EQ(p.writer.Dictionary(1)->StreamData.size(), 768u);
            EXPECT_NE(text.find("1 0 R"), std::string::npos);
        }
        EXPECT_TRUE(p.resources.FindAs<TPDFArray>("ProcSet")->HasName(c.procSet));
        EXPECT_EQ(image->NameOf("Filter"), "FlateDecode");
    }
}

TEST(WriterImages, PixelsTopRowFirstAndReused)
{
    TPDFWriter writer;
    TPDFImageCollection images(writer);
    // Two rows, top row red-green, bottom row blue-white, given top-down as RGB.
    auto bitmap = std::make_shared<TPDFBitmap>(
        TPDFBitmap::FromTopDownRows(2, 2, 24, std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12)));
    // Two RGB pixels take 6 bytes, padded to a 4-byte multiple: 8.
    EXPECT_EQ(bitmap->RowSize(), 8);
    const TPDFImageInfo &info = images.ImageFor(bitmap, true);
    TPDFDictionary *image = writer.Dictionary(info.ObjectNumber);
    // The stream holds the rows without padding, top row first: 12 bytes.
    EXPECT_EQ(image->StreamData, std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
    EXPECT_TRUE(image->FindAs<TPDFBoolean>("Interpolate")->Value);
    auto copy = std::make_shared<TPDFBitmap>(*bitmap);
    // Images are shared by equal content and equal interpolation flag, so a copy reuses the first
    // image while a different flag makes a second one.
    EXPECT_EQ(&images.ImageFor(copy, true), &info); // equal content: the same image
    EXPECT_NE(&images.ImageFor(copy, false), &info);
    EXPECT_EQ(images.Count(), 2);

    auto deep = std::make_shared<TPDFBitmap>(*bitmap);
    deep->BitsPerPixel = 16;
    EXPECT_EQ(ThrowMessage([&] { images.ImageFor(deep, false); }), "Unknown bitmap type encountered!");
    auto packed = std::make_shared<TPDFBitmap>(*bitmap);
    packed->Compression = TPDFBitmap::bcRLE8;
    EXPECT_THROW(images.ImageFor(packed, false), EInternalError);
    auto shortData = std::make_shared<TPDFBitmap>(*bitmap);
    shortData->Pixels.resize(3);
    EXPECT_EQ(ThrowMessage([&] { images.ImageFor(shortData, false); }), "Unknown bitmap type encountered!");
    // A gray ramp must run from black up to white and have as many entries as the bit depth
    // allows.
    EXPECT_TRUE(TPDFImageCollection::IsGrayRamp({0, 0xFFFFFF}, 1));
    EXPECT_FALSE(TPDFImageCollection::IsGrayRamp({0xFFFFFF, 0}, 1));
    EXPECT_FALSE(TPDFImageCollection::IsGrayRamp({0}, 1));
}

TEST(WriterFontInformation, ReadsARealFont)
{
    auto info = TFontInformation::ForFace("DejaVu Sans", 400, false);
    EXPECT_EQ(info->FamilyName(), "DejaVu Sans");
    EXPECT_EQ(info->PostScriptName(), "DejaVuSans");
    EXPECT_EQ(info->UnitsPerEm, 2048);
    EXPECT_GT(info->NumGlyphs, 1000);
    EXPECT_NE(info->GlyphIndex(U'A'), 0);
    EXPECT_NE(info->GlyphIndex(0x20AC), 0);
    EXPECT_EQ(info->GlyphIndex(0x10FFFF), 0);
    EXPECT_GT(info->CharAdvance(U'W'), info->CharAdvance(U'i'));
    EXPECT_GT(info->XHeight, 0);
    EXPECT_LT(info->XHeight, info->CapHeight);
    EXPECT_LT(info->CapHeight, info->WinAscent);
    EXPECT_GT(info->StemWidth, 0);
    EXPECT_LT(info->StemWidth, info->UnitsPerEm / 4);
    EXPECT_EQ(info->ItalicAngle, 0);
    auto italic = TFontInformation::ForFace("Liberation Sans", 700, true);
    EXPECT_EQ(italic->PostScriptName(), "LiberationSans-BoldItalic");
    EXPECT_LT(italic->ItalicAngle, 0);
    auto mono = TFontInformation::ForFace("Liberation Mono", 400, false);
    EXPECT_TRUE(mono->FixedPitch);
    EXPECT_EQ(mono->CharAdvance(U'i'), mono->CharAdvance(U'W'));
    // The same file is read once.
    EXPECT_EQ(TFontInformation::ForFace("DejaVu Sans", 400, false).get(), info.get());
    // Face names of the Windows design resolve to installed families.
    for (const char *face : {"Arial", "Tahoma", "MS Shell Dlg 2"})
        EXPECT_FALSE(TFontInformation::ForFace(face, 400, false)->PostScriptName().empty()) << face;
}

std::string FontBytes()
{
    // Only the path is used; the whole file is read into a string.
    const auto [path, index] = TFontInformation::FindFontFile("DejaVu Sans", 400, false);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Offset of a table record in the font's directory.
size_t TableRecord(const std::string &font, const char *tag)
{
    const int tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    for (int i = 0; i < tables; ++i)
        if (font.compare(12 + 16 * static_cast<size_t>(i), 4, tag) == 0)
            return 12 + 16 * static_cast<size_t>(i);
    return std::string::npos;
}
uint32_t U32(const std::string &s, size_t at)
{
    // Big-endian 32-bit read, as TrueType stores its numbers.
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at]) << 24 | static_cast<unsigned char>(s[at + 1]) << 16 |
                                 static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]));
}

TEST(WriterFontInformation, DamagedFontsGiveClearMessages)
{
    const std::string good = FontBytes();
    // The undamaged bytes must parse, so each failure below comes from its own damage.
    ASSERT_NO_THROW(TFontInformation(good, fifAll));
    struct Case {
        const char *what;
        std::function<void(std::string &)> damage;
        const char *message;
    } cases[] = {
        {"random bytes", [](std::string &f) { f = "not a font at all, really"; },
         "TFontInformation: Font is not a TrueType font"},
        {"CFF outlines", [](std::string &f) { f.replace(0, 4, "OTTO"); },
         "TFontInformation: Font is not a TrueType font"},
        {"no glyf", [](std::string &f) { f.replace(TableRecord(f, "glyf"), 4, "glyX"); },
         "TFontInformation: Font is not a TrueType font"},
        {"no hhea", [](std::string &f) { f.replace(TableRecord(f, "hhea"), 4, "hheX"); },
         "TFontInformation: Error while reading truetype basic information"},
        {"short OS/2", [](std::string &f) { f.replace(TableRecord(f, "OS/2") + 12, 4, std::string("\0\0\0\x10", 4)); },
         "TFontInformation: Error while reading truetype basic information"},
        {"no name", [](std::string &f) { f.replace(TableRecord(f, "name"), 4, "namX"); },
         "TFontInformation: Error while reading truetype name information"},
        {"no cmap", [](std::string &f) { f.replace(TableRecord(f, "cmap"), 4, "cmaX"); },
         "TFontInformation: Error while reading truetype cmap information"},
        {"bad loca format", [](std::string &f) { f[U32(f, TableRecord(f, "head") + 8) + 51] = 7; },
         "GetGlyph: Truetype head table corrupt."},
        {"short loca", [](std::string &f) { f.replace(TableRecord(f, "loca") + 12, 4, std::string("\0\0\0\x08", 4)); },
         "GetGlyph: Truetype loca table corrupt."},
        {"truncated file", [](std::string &f) { f.resize(f.size() / 2); },
         "TFontInformation: Font is not a TrueType font"},
    };
    for (const auto &c : cases) {
        std::string font = good;
        c.damage(font);
        EXPECT_EQ(ThrowMessage([&] { TFontInformation(font, fifAll); }), c.message) << c.what;
    }
}

// Standard PDF names map to installed families with weight and italic taken from the suffix; a
// six-capital subset prefix is stripped, but a lower-case one is not recognised, so that name
// falls back to Arial like an unknown one.
TEST(WriterFontMapper, StandardNamesAndStyles)
{
    struct Case {
        const char *name, *family;
        int weight;
        bool italic;
    } cases[] = {
        {"Helvetica", "Arial", 400, false},
        {"ABCDEF+Helvetica-Bold", "Arial", 700, false},
        {"Times-Roman", "Times New Roman", 400, false},
        {"Times-BoldItalic", "Times New Roman", 700, true},
        {"Courier,Italic", "Courier New", 400, true},
        {"XYZABC+Arial,ItalicBold", "Arial", 700, true},
        {"SomethingUnknown", "Arial", 400, false},
        {"abcdef+Courier", "Arial", 400, false},
    };
    for (const auto &c : cases) {
        const TMappedFont m = MapPDFFontName(c.name);
        EXPECT_EQ(m.Family, c.family) << c.name;
        EXPECT_EQ(m.Weight, c.weight) << c.name;
        EXPECT_EQ(m.Italic, c.italic) << c.name;
    }
    // Private-use F0xx characters map to their low byte; characters outside WinAnsi give -1.
    EXPECT_EQ(WinAnsiCode(0x20AC), 0x80);
    EXPECT_EQ(WinAnsiCode(U'\u00e9'), 0xE9);
    EXPECT_EQ(WinAnsiCode(0xF0A7), 0xA7);
    EXPECT_EQ(WinAnsiCode(0x0141), -1);
    EXPECT_EQ(WinAnsiChar(0x80), 0x20AC);
    EXPECT_EQ(WinAnsiChar(0x41), U'A');
}

// Page, canvas and end calls need an open document, the page size must be positive and the
// encryption kind 0 to 2; Abort leaves the printer idle with an empty stream.
TEST(WriterPrinter, StatesAndMessages)
{
    TPDFPrinter printer;
    EXPECT_EQ(ThrowMessage([&] { printer.NewPage(); }), "No PDF document is being written");
    EXPECT_EQ(ThrowMessage([&] { printer.Canvas(); }), "No PDF document is being written");
    EXPECT_EQ(ThrowMessage([&] { printer.EndDoc(); }), "No PDF document is being written");
    EXPECT_EQ(ThrowMessage([&] { printer.SetPageSize(0, 842); }),
              "The page size 0 x 842 is not valid: both sides must be above 0");
    EXPECT_EQ(ThrowMessage([&] { printer.SetEncryption("o", "u", 0, 3); }),
              "Unknown encryption kind 3 (0 none, 1 RC4 40-bit, 2 RC4 128-bit)");
    printer.BeginDoc();
    EXPECT_EQ(ThrowMessage([&] { printer.BeginDoc(); }), "A PDF document is already being written");
    EXPECT_EQ(ThrowMessage([&] { printer.PDFStream(); }), "The PDF document is still being written");
    EXPECT_EQ(printer.Canvas().Resolution(), 600);
    printer.Abort();
    EXPECT_FALSE(printer.Printing());
    EXPECT_FALSE(printer.HasPDFStream());
    EXPECT_TRUE(printer.PDFStream().empty());
}

// The first two pages take the default 595.27 pt width, while SetPageSize changes only the pages
// that follow; only the first page's content is long enough to be compressed.
TEST(WriterPrinter, DocumentStructure)
{
    TPDFPrinter printer;
    printer.SetTitle("Counting 7");
    printer.BeginDoc();
    printer.Canvas().Font.SetSize(12);
    printer.Canvas().TextOut(600, 600, u"First page");
    printer.NewPage(); // the second page stays empty
    printer.SetPageSize(59528, 84189);
    printer.NewPage();
    printer.Canvas().PdfComment("0 g\n"); // 4 bytes of content
    printer.EndDoc();
    const std::string &pdf = printer.PDFStream();
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.3\n");
    EXPECT_NE(pdf.find("/Producer (Vantorell PDF Printer)"), std::string::npos);
    EXPECT_NE(pdf.find("/Title (Counting 7)"), std::string::npos);
    EXPECT_NE(pdf.find("/Count 3\n"), std::string::npos);
    EXPECT_EQ(Occurrences(pdf, "/MediaBox [ 0 0 595.27 841.89 ]"), 2u);
    EXPECT_EQ(Occurrences(pdf, "/MediaBox [ 0 0 595.28 841.89 ]"), 1u);
    EXPECT_EQ(Occurrences(pdf, "/Type/Page\n"), 3u);
    EXPECT_EQ(Occurrences(pdf, "/Filter/FlateDecode"), 1u); // only the first page's content is long enough
    EXPECT_NE(pdf.find("<<\n/Length 0\n>>\nstream\n\nendstream\n"), std::string::npos);
    EXPECT_NE(pdf.find("<<\n/Length 4\n>>\nstream\n0 g\n\nendstream\n"), std::string::npos);
    const std::string id =
        "/ID [ <" + PDFHexText(printer.DocumentID1()) + "> <" + PDFHexText(printer.DocumentID2()) + "> ]";
    EXPECT_NE(pdf.find(id), std::string::npos);
    std::smatch date;
    ASSERT_TRUE(std::regex_search(pdf, date, std::regex(R"(/CreationDate \(D:\d{14}[+-]\d\d'\d\d'\))")));
    EXPECT_NE(pdf.find("/ProcSet [ /PDF /Text ]"), std::string::npos);
    EXPECT_NE(pdf.find("/Font <<\n/F1 "), std::string::npos);

    // A second document from the same printer starts afresh.
    printer.SetCompress(true);
    printer.BeginDoc();
    printer.EndDoc();
    EXPECT_EQ(printer.PDFStream().substr(0, 9), "%PDF-1.5\n");
    EXPECT_NE(printer.PDFStream().find("/Type/XRef"), std::string::npos);
    EXPECT_EQ(TPDFPrinter::InfoText("plain"), "plain");
    // Non-ASCII info text is written as UTF-16BE after the FE FF byte order mark.
    EXPECT_EQ(TPDFPrinter::InfoText("\xE2\x82\xAC"), std::string("\xFE\xFF\x20\xAC", 4));
}

} // namespace
