// TPDFRenderer: the interpreter's limits and messages, painting, colour spaces, clipping, images,
// forms, text positions from the PDF widths and the standard font metrics, glyph names, page rotation and the quality factor. Pages are made
// here with known geometry and drawn at 72 dpi, so one pixel is one point.
#include "pdf/render/PDFRenderer.h"

#include "pdf/render/PDFCalculator.h"

#include "reader_builder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

using namespace std::string_literals;

namespace {

// One page of width x height points with the given content, resources and extra objects (5..).
std::string pageDocument(const std::string &content, const std::string &resources = "",
                         const std::vector<std::string> &objects = {}, const std::string &pageExtra = "",
                         int width = 100, int height = 100)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "] /Contents 4 0 R /Resources << " + resources + " >> " + pageExtra + " >>");
    b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (std::size_t i = 0; i < objects.size(); ++i)
        b.Object(5 + static_cast<int>(i), objects[i]);
    return b.Finish();
}

struct Rendered {
    std::unique_ptr<TPDFReader> reader;
    QImage image;
    std::string error;
    std::vector<std::string> notes; // the renderer's diagnostics
};

Rendered render(const std::string &bytes, int quality = 1, double dpi = 72)
{
    Rendered r;
    try {
        r.reader = std::make_unique<TPDFReader>(bytes);
        TPDFRenderer renderer;
        renderer.SetDocument(r.reader.get());
        r.image = renderer.RenderPage(0, dpi, quality);
        r.notes = renderer.Diagnostics();
    } catch (const std::exception &e) {
        r.error = e.what();
    }
    return r;
}

// Pixel at PDF coordinates (x, y) of a 72 dpi rendering (y up from the bottom).
QRgb at(const QImage &image, int x, int y) { return image.pixel(x, image.height() - 1 - y); }

bool near(QRgb a, QRgb b, int tolerance = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string hex(QRgb c)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", qRed(c), qGreen(c), qBlue(c));
    return text;
}

// The columns that hold dark pixels in a row band.
std::pair<int, int> inkColumns(const QImage &image, int yLow, int yHigh)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = yLow; y <= yHigh; ++y)
            if (qGray(at(image, x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST(RenderInterpreter, LimitsAndMessages)
{
    // A fault in the content skips only the operator it is in: the page still draws (the black
    // box drawn after it) and says once what it skipped.
    struct Case {
        std::string content;
        std::string note; // "" = no note
    };
    const Case cases[] = {
        {"1 2 3 4 5 6 7 8 9 10 11 re", "more than 10 operands for one operator"},
        {"1 2 3 4 5 6 7 8 9 10 n", "Error parsing PDF content: invalid parameters for command: n"},
        {repeat("q ", 29) + repeat("Q ", 29), ""},
        {repeat("q ", 30) + repeat("Q ", 29), "graphics state saved (q) more than 29 levels deep"},
        {"q Q Q", "graphics state restored (Q) that was not saved"},
        {"q BT Q ET", "graphics state restored (Q) inside a text object begun after it was saved"},
        {"BT q Q ET", ""},
        {"0 0 m 1 1 l frobnicate", "Error parsing PDF content: Unknown command: frobnicate"},
        {"BX 1 2 frobnicate EX", ""},
        {"1 m", "Error parsing PDF content: invalid parameters for command: m"},
        {"(a) 1 m", "Error parsing PDF content: invalid parameters for command: m"},
        {"BT /F9 12 Tf ET", "PDF Renderer: Font resource not found: F9 on page 1"},
        {"/Im1 Do", "PDF Renderer: XObject resource not found: Im1 on page 1"},
        {"/GS1 gs", "PDF Renderer: ExtGState resource not found: GS1 on page 1"},
        {"/Nope cs", "PDF Renderer: ColorSpace resource not found: Nope on page 1"},
        {"1 2", "operands without an operator at the end of the content"},
        {"10 10 l", "path segment (l) without a current point"},
        {"1 2 3 4 5 6 c", "path segment (c) without a current point"},
        {"/Tag <</MCID 0>> BDC 0 0 10 10 re f EMC /X MP", ""},
        {"q 1 0 0 1 5 5 cm 2 w 1 J 1 j 4 M [3 1] 0 d /Perceptual ri 0.5 i Q", ""},
        {"0 0 1 RG 1 2 /P SCN", ""},
        {"/DeviceRGB cs 0.5 (x) scn", "Error parsing PDF content: invalid parameters for command: scn"},
        {"BT BT ET ET", ""},
    };
    for (const auto &c : cases) {
        // The box comes last, where the operands of "1 2" would otherwise be taken.
        const bool last = c.content == "1 2";
        const std::string content =
            last ? "0 0 0 rg 80 80 10 10 re f " + c.content : c.content + " 0 0 0 rg 80 80 10 10 re f";
        Rendered r = render(pageDocument(content));
        ASSERT_EQ(r.error, "") << c.content.substr(0, 60);
        EXPECT_TRUE(near(at(r.image, 85, 85), qRgb(0, 0, 0))) << c.content.substr(0, 60);
        if (c.note.empty())
            EXPECT_EQ(r.notes, std::vector<std::string>()) << c.content.substr(0, 60);
        else
            EXPECT_EQ(r.notes, std::vector<std::string>{"Page 1: skipped: " + c.note}) << c.content.substr(0, 60);
    }
}

TEST(RenderInterpreter, ABadPartSpoilsOnlyItself)
{
    // The black box at (80, 80) comes after the bad part and must still be drawn; the page says once
    // what it left out.
    struct Case {
        const char *what;
        std::string content, resources;
        std::vector<std::string> objects;
        std::string note;
    };
    const std::string box = " 0 0 0 rg 80 80 10 10 re f";
    const Case cases[] = {
        {"TrueType program without head",
         "BT /T 12 Tf 10 10 Td (ab) Tj ET" + box,
         "/Font << /T 5 0 R >>",
         {"<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor 6 0 R >>",
          "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontFile2 7 0 R >>",
          "<< /Length 12 >>\nstream\n\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\nendstream"s},
         "No head found in embedded font Broken"},
        {"image with a bad ASCIIHex character",
         "q 10 0 0 10 0 0 cm /Im Do Q" + box,
         "/XObject << /Im 5 0 R >>",
         {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Filter /ASCIIHexDecode /Length 3 >>\nstream\nzz>\nendstream"},
         "ASCIIHexDecode: invalid character"},
        {"text after a font that was not found",
         "BT /F9 12 Tf 10 10 Td (ab) Tj ET" + box,
         "",
         {},
         "PDF Renderer: Font resource not found: F9 on page 1"},
    };
    for (const auto &c : cases) {
        Rendered r = render(pageDocument(c.content, c.resources, c.objects));
        ASSERT_EQ(r.error, "") << c.what;
        EXPECT_TRUE(near(at(r.image, 85, 85), qRgb(0, 0, 0))) << c.what;
        ASSERT_FALSE(r.notes.empty()) << c.what;
        EXPECT_EQ(r.notes.front(), "Page 1: skipped: " + c.note) << c.what;
    }

    // One of two content streams cannot be decoded: the other still draws.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] >>");
    b.Object(4, "<< /Filter /ASCII85Decode /Length 6 >>\nstream\nab\x01"
                "cd~>\nendstream"s);
    b.Object(5, "<< /Length 27 >>\nstream\n0 0 0 rg 80 80 10 10 re f\nendstream");
    Rendered r = render(b.Finish());
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(near(at(r.image, 85, 85), qRgb(0, 0, 0)));
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].rfind("Page 1: skipped: a content stream that cannot be read (ASCII85Decode:", 0), 0u)
        << r.notes[0];
}

static std::string readRegression(const std::string &name)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/fuzz/regressions/pdf_render/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RenderLimits, HostilePagesRenderOrAreRefusedWithAMessage)
{
    // Each of these once crashed, hung or exhausted memory; now the page draws with a note or is
    // refused with a message naming the size.
    std::string forms;
    std::vector<std::string> formObjects;
    for (int level = 0; level < 12; ++level) {
        const std::string body = level == 11 ? "0 0 10 10 re f" : "/N Do /N Do /N Do /N Do";
        const std::string resources =
            level == 11 ? "" : "/Resources << /XObject << /N " + std::to_string(6 + level) + " 0 R >> >>";
        formObjects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + resources + " /Length " +
                              std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
    }
    struct Case {
        const char *what;
        std::string bytes;
        double dpi;
        std::string error; // "" = draws
        std::string note;  // the first note, when it draws
    };
    const Case cases[] = {
        {"page 52 million pixels wide", pageDocument("0 0 1 rg 0 0 10 10 re f", "", {}, "", 25000000, 10), 150,
         "The page is too large to draw at this size (52083333 x 21 pixels)", ""},
        {"page 83 million pixels wide", pageDocument("", "", {}, "", 40000000, 10), 150,
         "The page is too large to draw at this size (83333333 x 21 pixels)", ""},
        {"ToUnicode range ending at FFFFFFFF",
         pageDocument(
             "BT /F1 12 Tf 10 10 Td (A) Tj ET", "/Font << /F1 5 0 R >>",
             {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
              "<< /Length 56 >>\nstream\n1 beginbfrange <FFFF0000> <FFFFFFFF> <0041> endbfrange    \nendstream"}),
         72, "", ""},
        {"image of 32 components of 16 bits",
         pageDocument("q 100 0 0 100 0 0 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                      {"<< /Type /XObject /Subtype /Image /Width 10000 /Height 10000 /BitsPerComponent 16 "
                       "/ColorSpace [/DeviceN [" +
                           repeat("/C ", 32) + "] /DeviceGray 6 0 R] /Length 4 >>\nstream\n\0\0\0\0\nendstream"s,
                       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}),
         24, "", ""},
        {"forms drawing each other 4 times over 12 levels",
         pageDocument("/F Do", "/XObject << /F 5 0 R >>", formObjects), 24, "",
         "Page 1: drawing stopped: the page needs more than 20000 forms drawn"},
        {"progressive JPEG whose coefficients pass the JPEG library's memory limit",
         readRegression("jpeg-progressive-7000-square"), 72, "",
         "Page 1: skipped: DCTDecode: image needs more than 256 MB to decode"},
        {"numbers beyond an int",
         pageDocument("99999999999 J 99999999999 j BT 99999999999 Tr ET 0 0 10 10 re f", "", {}), 72, "", ""},
    };
    for (const auto &c : cases) {
        Rendered r = render(c.bytes, 2, c.dpi);
        EXPECT_EQ(r.error, c.error) << c.what;
        if (c.error.empty()) {
            EXPECT_EQ(r.notes.empty() ? "" : r.notes.front(), c.note) << c.what;
        }
    }
}

TEST(RenderPage, RotatedPageSwapsWidthAndHeight)
{
    // A black box at the page's bottom-left corner: turned clockwise it lands at the top-left.
    const std::string doc = pageDocument("0 0 20 10 re f", "", {}, "/Rotate 90", 200, 100);
    Rendered r = render(doc);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.image.width(), 100);
    EXPECT_EQ(r.image.height(), 200);
    EXPECT_EQ(qGray(r.image.pixel(5, 10)), 0);
    EXPECT_EQ(qGray(r.image.pixel(50, 150)), 255);
    TPDFRenderer renderer;
    renderer.SetDocument(r.reader.get());
    renderer.SetDevice(nullptr, 96, 96);
    EXPECT_EQ(renderer.PageSize(100), QSize(133, 267)); // 96 dpi: 100 pt -> 133 px, 200 pt -> 267 px
    EXPECT_EQ(renderer.PageSize(50), QSize(67, 133));
}

TEST(RenderPaint, ColoursFillRulesClipsAndStrokes)
{
    const std::string indexed =
        "/ColorSpace << /P [/Indexed /DeviceRGB 1 <FF0000 00FF00>] /L [/Lab << /WhitePoint [0.9505 1 1.089] >>] "
        "/S [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] /N 1 >>] "
        "/I [/ICCBased 5 0 R] "
        // Calibrated: grey of gamma 1 on a D50 white, sRGB's own primaries, an Adobe RGB-like space.
        "/CG [/CalGray << /WhitePoint [0.9642 1 0.8249] >>] "
        "/CR [/CalRGB << /WhitePoint [0.9505 1 1.089] /Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 "
        "0.0722 0.9505] >>] "
        "/AR [/CalRGB << /WhitePoint [0.9642 1 0.8249] /Gamma [2.2 2.2 2.2] /Matrix [0.6097 0.3111 0.0195 0.2053 "
        "0.6257 0.0609 0.1492 0.0632 0.7446] >>] "
        // A tint transform of type 4: red above one half, a green ramp below.
        "/T4 [/Separation /Band /DeviceRGB 6 0 R] >>";
    const std::string band = "{ dup 0.5 gt { pop 1 0 0 } { 0 exch 0 } ifelse }";
    const std::vector<std::string> objects = {"<< /N 3 /Length 0 >>\nstream\n\nendstream",
                                              "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] /Length " +
                                                  std::to_string(band.size()) + " >>\nstream\n" + band + "\nendstream"};
    struct Case {
        std::string content;
        int x, y;
        QRgb expected;
    };
    const Case cases[] = {
        {"1 0 0 rg 10 10 30 30 re f", 20, 20, qRgb(255, 0, 0)},
        {"0 0 1 0 k 10 10 30 30 re f", 20, 20, qRgb(255, 255, 0)},
        {"0.5 g 10 10 30 30 re f", 20, 20, qRgb(128, 128, 128)},
        {"/P cs 1 sc 10 10 30 30 re f", 20, 20, qRgb(0, 255, 0)},
        {"/L cs 100 0 0 sc 10 10 30 30 re f", 20, 20, qRgb(255, 255, 255)},
        {"/L cs 0 0 0 sc 10 10 30 30 re f", 20, 20, qRgb(0, 0, 0)},
        {"/S cs 1 scn 10 10 30 30 re f", 20, 20, qRgb(0, 0, 255)},
        {"/I cs 0 1 0 sc 10 10 30 30 re f", 20, 20, qRgb(0, 255, 0)},
        // Calibrated spaces are not device colour: linear 0.5 is sRGB 188, not 128.
        {"/CG cs 0.5 sc 10 10 30 30 re f", 20, 20, qRgb(188, 188, 188)},
        {"/CG cs 1 sc 10 10 30 30 re f", 20, 20, qRgb(255, 255, 255)},
        {"/CR cs 0.5 0.5 0.5 sc 10 10 30 30 re f", 20, 20, qRgb(188, 188, 188)},
        {"/CR cs 1 0 0 sc 10 10 30 30 re f", 20, 20, qRgb(255, 0, 0)},
        {"/AR cs 0.2 0.6 0.9 sc 10 10 30 30 re f", 20, 20, qRgb(0, 154, 233)},
        {"/T4 cs 0.8 scn 10 10 30 30 re f", 20, 20, qRgb(255, 0, 0)},
        {"/T4 cs 0.4 scn 10 10 30 30 re f", 20, 20, qRgb(0, 102, 0)},
        {"0 0 1 RG 10 w 0 50 m 100 50 l S", 50, 50, qRgb(0, 0, 255)},
        {"0 0 1 RG 10 w 0 50 m 100 50 l S", 50, 57, qRgb(255, 255, 255)},
        // Even-odd leaves the inner square open, non-zero fills it.
        {"10 10 80 80 re 30 30 40 40 re f*", 50, 50, qRgb(255, 255, 255)},
        {"10 10 80 80 re 30 30 40 40 re f", 50, 50, qRgb(0, 0, 0)},
        {"10 10 80 80 re 30 30 40 40 re f*", 20, 20, qRgb(0, 0, 0)},
        // Clipping keeps the fill inside the clip; Q restores the unclipped state.
        {"q 40 40 20 20 re W n 0 0 100 100 re f Q", 20, 20, qRgb(255, 255, 255)},
        {"q 40 40 20 20 re W n 0 0 100 100 re f Q", 50, 50, qRgb(0, 0, 0)},
        {"q 40 40 20 20 re W n Q 0 0 100 100 re f", 20, 20, qRgb(0, 0, 0)},
        // The state stack restores colours and the transformation.
        {"q 1 0 0 rg Q 10 10 30 30 re f", 20, 20, qRgb(0, 0, 0)},
        {"q 2 0 0 2 0 0 cm 0 0 10 10 re f Q", 15, 15, qRgb(0, 0, 0)},
        {"q 2 0 0 2 0 0 cm 0 0 10 10 re f Q", 25, 25, qRgb(255, 255, 255)},
        // Curves: a filled circle of radius 20 around (50, 50).
        {"70 50 m 70 61 61 70 50 70 c 39 70 30 61 30 50 c 30 39 39 30 50 30 c 61 30 70 39 70 50 c f", 50, 50,
         qRgb(0, 0, 0)},
        {"70 50 m 70 61 61 70 50 70 c 39 70 30 61 30 50 c 30 39 39 30 50 30 c 61 30 70 39 70 50 c f", 33, 33,
         qRgb(255, 255, 255)},
    };
    for (const auto &c : cases) {
        Rendered r = render(pageDocument(c.content, indexed, objects));
        ASSERT_EQ(r.error, "") << c.content;
        const QRgb got = at(r.image, c.x, c.y);
        EXPECT_TRUE(near(got, c.expected)) << c.content << " at " << c.x << "," << c.y << ": " << hex(got);
    }
}

// Clips of consecutive groups: each group's fill lands inside its own clip, whatever the clip
// before it was (a clip freed by Q must not stay applied to the next group). Interior pixels are
// exact at both qualities.
TEST(RenderPaint, EachClipGroupKeepsItsOwnFill)
{
    const std::string triangle = "10 60 m 40 60 l 25 90 l h"; // apex up, inside (10..40, 60..90)
    const std::string circle = "85 25 m 85 33 78 40 70 40 c 62 40 55 33 55 25 c 55 17 62 10 70 10 c 78 10 85 17 85 25 "
                               "c"; // radius 15 around (70, 25)
    struct Probe {
        int x, y;
        QRgb expected;
    };
    struct Case {
        std::string content;
        std::vector<Probe> probes;
    };
    const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 255, 0);
    const Case cases[] = {
        // Two rectangles of the same size.
        {"q 10 10 20 20 re W n 1 0 0 rg 0 0 100 100 re f Q q 60 60 20 20 re W n 0 0 1 rg 0 0 100 100 re f Q",
         {{20, 20, red}, {70, 70, blue}, {5, 5, white}, {50, 50, white}, {20, 70, white}, {70, 20, white}}},
        // Three groups, clips of different sizes.
        {"q 5 5 10 10 re W n 1 0 0 rg 0 0 100 100 re f Q q 30 30 40 40 re W n 0 0 1 rg 0 0 100 100 re f Q "
         "q 80 5 15 90 re W n 0 1 0 rg 0 0 100 100 re f Q",
         {{10, 10, red},
          {50, 50, blue},
          {35, 35, blue},
          {87, 50, green},
          {87, 10, green},
          {20, 20, white},
          {75, 50, white},
          {50, 80, white}}},
        // A large clip followed by a small one inside it, and the reverse.
        {"q 10 10 80 80 re W n 1 0 0 rg 0 0 100 100 re f Q q 40 40 10 10 re W n 0 0 1 rg 0 0 100 100 re f Q",
         {{20, 20, red}, {45, 45, blue}, {55, 55, red}, {5, 5, white}}},
        {"q 40 40 10 10 re W n 0 0 1 rg 0 0 100 100 re f Q q 10 10 80 80 re W n 1 0 0 rg 0 0 100 100 re f Q",
         {{20, 20, red}, {45, 45, red}, {5, 5, white}, {95, 95, white}}},
        // Non-rectangular clips: a triangle, then a circle, then a rectangle.
        {"q " + triangle + " W n 1 0 0 rg 0 0 100 100 re f Q q " + circle +
             " W n 0 0 1 rg 0 0 100 100 re f Q q 60 60 30 30 re W n 0 1 0 rg 0 0 100 100 re f Q",
         {{25, 70, red}, {12, 85, white}, {70, 25, blue}, {57, 12, white}, {75, 75, green}, {50, 50, white}}},
        // Even-odd clip in the first group.
        {"q 10 10 40 40 re 20 20 20 20 re W* n 1 0 0 rg 0 0 100 100 re f Q q 60 60 20 20 re W n 0 0 1 rg 0 0 100 "
         "100 re f Q",
         {{15, 15, red}, {30, 30, white}, {70, 70, blue}, {55, 55, white}}},
        // Nested: an inner group intersects with the outer clip, and the outer clip holds after it.
        {"q 10 10 60 60 re W n q 40 40 50 50 re W n 1 0 0 rg 0 0 100 100 re f Q 0 0 1 rg 0 0 30 30 re f Q "
         "0 1 0 rg 80 0 20 20 re f",
         {{50, 50, red}, {80, 80, white}, {20, 20, blue}, {5, 5, white}, {90, 10, green}}},
    };
    for (const int quality : {1, 2})
        for (const auto &c : cases) {
            Rendered r = render(pageDocument(c.content), quality);
            ASSERT_EQ(r.error, "") << c.content;
            for (const Probe &p : c.probes) {
                const QRgb got = at(r.image, p.x, p.y);
                EXPECT_EQ(hex(got), hex(p.expected))
                    << c.content << " (quality " << quality << ") at " << p.x << "," << p.y;
            }
        }
}

TEST(RenderColour, CalculatorFunctionsRunTheirPrograms)
{
    // Type 4 programs: each case is a program of one or two inputs, its inputs and its outputs.
    struct Case {
        const char *program;
        std::vector<double> in, out;
    };
    const Case cases[] = {
        {"{ 2 mul 0.25 add }", {0.25}, {0.75}},
        {"{ dup mul exch dup mul add sqrt }", {0.6, 0.8}, {1}},
        {"{ 2 1 roll pop }", {0.1, 0.2}, {0.2}},
        {"{ exch sub abs }", {0.25, 1}, {0.75}},
        {"{ 0.5 gt { 1 0 } { 0 1 } ifelse }", {0.7}, {1, 0}},
        {"{ 0.5 gt { 1 0 } { 0 1 } ifelse }", {0.3}, {0, 1}},
        {"{ dup 0.5 lt { pop 0 } if }", {0.3}, {0}},
        {"{ dup 0.5 lt { pop 0 } if }", {0.7}, {0.7}},
        {"{ 100 mul cvi 7 mod 10 div }", {0.5}, {0.1}},
        {"{ 100 mul cvi 3 idiv 100 div }", {0.5}, {0.16}},
        {"{ 90 mul sin }", {1}, {1}},
        {"{ 180 mul cos neg }", {1}, {1}},
        {"{ 1 1 atan 360 div }", {0}, {0.125}},
        {"{ 2 exp }", {0.5}, {0.25}},
        {"{ 10 mul ln 10 ln div }", {1}, {1}},
        {"{ 1000 mul log 3 div }", {1}, {1}},
        {"{ 10 mul floor 10 div }", {0.47}, {0.4}},
        {"{ 10 mul ceiling 10 div }", {0.41}, {0.5}},
        {"{ 10 mul round 10 div }", {0.45}, {0.5}},
        {"{ 10 mul truncate 10 div }", {0.49}, {0.4}},
        {"{ 255 mul cvi 15 and 15 div }", {1}, {1}},
        {"{ 255 mul cvi 240 or 255 div }", {0}, {240.0 / 255}},
        {"{ 255 mul cvi 255 xor }", {1}, {0}},
        {"{ 1 4 bitshift 32 div }", {0}, {0.5}},
        {"{ 64 -2 bitshift 32 div }", {0}, {0.5}},
        {"{ 0.5 eq { 1 } { 0 } ifelse }", {0.5}, {1}},
        {"{ 0.5 ne 0.5 0.5 ge and { 1 } { 0 } ifelse }", {0.2}, {1}},
        {"{ true false or not { 1 } { 0 } ifelse }", {0}, {0}},
        {"{ 0.2 0.3 2 copy add 3 1 roll add add }", {0.1}, {1}},
        {"{ 0.2 0.3 2 index add exch pop exch pop }", {0.1}, {0.4}},
        {"{ 2 mul }", {5}, {1}},            // input clipped to the domain [0 1], output to the range
        {"{ pop pop }", {0.5}, {0}},        // a failing program gives the low end of the range
        {"{ 0 div }", {0.5}, {0}},          // so does a division by zero
        {"{ neg dup cvr }", {0.5}, {0, 0}}, // outputs below the range are clipped
    };
    for (const Case &c : cases) {
        const std::vector<double> domain =
            c.in.size() == 1 ? std::vector<double>{0, 1} : std::vector<double>{0, 1, 0, 1};
        std::vector<double> range;
        for (std::size_t i = 0; i < c.out.size(); ++i)
            range.insert(range.end(), {0, 1});
        auto f = TPDFCalculatorFunction::Parse(c.program, domain, range);
        ASSERT_NE(f, nullptr) << c.program;
        std::vector<double> out(c.out.size(), -1);
        f->Evaluate(c.in.data(), out.data());
        for (std::size_t i = 0; i < c.out.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-9) << c.program << " output " << i;
    }
    for (const char *bad : {"2 mul", "{ 2 mul", "{ 2 frob }", "{ { 1 } }", "{ { 1 } { 2 } if }", "{ 1 } extra"})
        EXPECT_EQ(TPDFCalculatorFunction::Parse(bad, {0, 1}, {0, 1}), nullptr) << bad;
}

TEST(RenderImages, XObjectsMasksInlineImagesAndDecode)
{
    // 2 x 2 RGB: red green / blue white, drawn over (10,10)-(50,50).
    const std::vector<std::string> objects = {
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 12 "
        ">>\n"
        "stream\n\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF\nendstream"s,
        // 1-bit grey with Decode [1 0]: the set bit is black.
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 "
        "0] /Length 1 >>\n"
        "stream\n\x80\nendstream"s,
        // Stencil mask: zeros paint in the fill colour.
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true /Length 1 >>\nstream\n\x40\nendstream"s,
        // 4-bit indexed image.
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <0000FF FFFF00>] "
        "/BitsPerComponent 4 /Length 1 >>\nstream\n\x01\nendstream"s,
        // 16-bit grey.
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 /Length 2 "
        ">>\n"
        "stream\n\x80\x00\nendstream"s,
        // An unsupported depth.
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3 /Length 1 "
        ">>\n"
        "stream\n\x00\nendstream"s,
    };
    const std::string resources =
        "/XObject << /Rgb 5 0 R /Bits 6 0 R /Mask 7 0 R /Idx 8 0 R /Deep 9 0 R /Bad 10 0 R >>";
    struct Case {
        std::string content;
        int x, y;
        QRgb expected;
    };
    const Case cases[] = {
        {"q 40 0 0 40 10 10 cm /Rgb Do Q", 20, 40, qRgb(255, 0, 0)},
        {"q 40 0 0 40 10 10 cm /Rgb Do Q", 40, 40, qRgb(0, 255, 0)},
        {"q 40 0 0 40 10 10 cm /Rgb Do Q", 20, 20, qRgb(0, 0, 255)},
        {"q 40 0 0 40 10 10 cm /Rgb Do Q", 40, 20, qRgb(255, 255, 255)},
        {"q 40 0 0 40 10 10 cm /Bits Do Q", 20, 30, qRgb(0, 0, 0)},
        {"q 40 0 0 40 10 10 cm /Bits Do Q", 40, 30, qRgb(255, 255, 255)},
        {"0 0 1 rg q 40 0 0 40 10 10 cm /Mask Do Q", 20, 30, qRgb(0, 0, 255)},
        {"0 0 1 rg q 40 0 0 40 10 10 cm /Mask Do Q", 40, 30, qRgb(255, 255, 255)},
        {"q 40 0 0 40 10 10 cm /Idx Do Q", 20, 30, qRgb(0, 0, 255)},
        {"q 40 0 0 40 10 10 cm /Idx Do Q", 40, 30, qRgb(255, 255, 0)},
        {"q 40 0 0 40 10 10 cm /Deep Do Q", 30, 30, qRgb(128, 128, 128)},
        {"q 40 0 0 40 10 10 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID \x00\x00\x00\xFF\x00\x00 EI Q"s, 20, 30, qRgb(0, 0, 0)},
        {"q 40 0 0 40 10 10 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID \x00\x00\x00\xFF\x00\x00 EI Q"s, 40, 30,
         qRgb(255, 0, 0)},
        {"q 40 0 0 40 10 10 cm BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 00FF> EI Q", 40, 30, qRgb(255, 255, 255)},
    };
    for (const auto &c : cases) {
        Rendered r = render(pageDocument(c.content, resources, objects));
        ASSERT_EQ(r.error, "") << c.content;
        const QRgb got = at(r.image, c.x, c.y);
        EXPECT_TRUE(near(got, c.expected)) << c.content << " at " << c.x << "," << c.y << ": " << hex(got);
    }
    Rendered bad = render(pageDocument("q 10 0 0 10 0 0 cm /Bad Do Q", resources, objects));
    ASSERT_EQ(bad.error, "");
    EXPECT_EQ(bad.notes, std::vector<std::string>{"Page 1: skipped: Bitmap BPC value not supported."});
}

TEST(RenderPatterns, ShadingsAndPatternsPaintFillsStrokesAndText)
{
    // An axial grey shading from black at x = 0 to white at x = 100, used by `sh`, as a shading
    // pattern for fills, strokes, text and stencil masks, and tiling patterns of red squares; what
    // else the page holds is drawn as before.
    const std::string resources = "/Pattern << /P 5 0 R /T 9 0 R /U 10 0 R >> /Shading << /S 6 0 R >> "
                                  "/Font << /F 7 0 R >> /XObject << /M 8 0 R /M2 11 0 R >> "
                                  "/ColorSpace << /UP [/Pattern /DeviceRGB] >>";
    const std::string tile = "0 0 5 5 re f";
    const std::vector<std::string> objects = {
        "<< /PatternType 2 /Shading 6 0 R >>",
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [0] /C1 [1] /N 1 >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /Length 1 >>\nstream\n\x00\nendstream"s,
        // Coloured: red squares of 5 in cells of 10.
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> "
        "/Length " +
            std::to_string(tile.size() + 10) + " >>\nstream\n1 0 0 rg " + tile + "\nendstream",
        // Uncoloured: the same squares in the colour given with the pattern.
        "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> "
        "/Length " +
            std::to_string(tile.size()) + " >>\nstream\n" + tile + "\nendstream",
        // A stencil mask painting its left half only (sample 0 paints).
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true /Length 1 >>\nstream\n\x40\nendstream"s,
    };
    struct Probe {
        int x, y;
        QRgb colour;
    };
    struct Case {
        std::string content;
        std::vector<Probe> probes;
        std::string note; // "" = none
    };
    const Case cases[] = {
        // Clipped to the box 10..40, the shading shows its grey for each x.
        {"q 10 10 30 30 re W n /S sh Q",
         {{12, 20, qRgb(31, 31, 31)}, {38, 20, qRgb(97, 97, 97)}, {50, 20, qRgb(255, 255, 255)}},
         ""},
        {"/Pattern cs /P scn 10 10 30 30 re f", {{25, 25, qRgb(64, 64, 64)}, {45, 25, qRgb(255, 255, 255)}}, ""},
        {"/Pattern CS /P SCN 8 w 10 50 m 90 50 l S",
         {{50, 50, qRgb(128, 128, 128)}, {80, 50, qRgb(204, 204, 204)}, {50, 60, qRgb(255, 255, 255)}},
         ""},
        {"/Pattern cs /T scn 0 0 40 40 re f",
         {{2, 2, qRgb(255, 0, 0)},
          {12, 12, qRgb(255, 0, 0)},
          {7, 7, qRgb(255, 255, 255)},
          {45, 2, qRgb(255, 255, 255)}},
         ""},
        {"/UP cs 0 0 1 /U scn 0 0 40 40 re f",
         {{2, 2, qRgb(0, 0, 255)}, {22, 32, qRgb(0, 0, 255)}, {7, 7, qRgb(255, 255, 255)}},
         ""},
        {"/Pattern cs /P scn q 30 0 0 30 10 10 cm /M Do Q",
         {{25, 25, qRgb(64, 64, 64)}, {45, 25, qRgb(255, 255, 255)}},
         ""},
        {"/Pattern cs /P scn q 40 0 0 30 10 10 cm /M2 Do Q",
         {{20, 25, qRgb(51, 51, 51)}, {40, 25, qRgb(255, 255, 255)}},
         ""},
    };
    for (const Case &c : cases) {
        Rendered r = render(pageDocument(c.content + " 0 g 60 60 20 20 re f", resources, objects));
        ASSERT_EQ(r.error, "") << c.content;
        for (const Probe &p : c.probes)
            EXPECT_TRUE(near(at(r.image, p.x, p.y), p.colour, 10))
                << c.content << " at " << p.x << "," << p.y << ": " << hex(at(r.image, p.x, p.y));
        if (c.note.empty())
            EXPECT_EQ(r.notes, std::vector<std::string>()) << c.content;
        else
            EXPECT_NE(std::find(r.notes.begin(), r.notes.end(), c.note), r.notes.end()) << c.content;
        EXPECT_EQ(hex(at(r.image, 70, 70)), "#000000") << c.content;
    }
    // Pattern-filled text is drawn (filled and stroked) in the shading's greys, no longer left out.
    for (const std::string text : {"/Pattern cs /P scn BT /F 40 Tf 5 10 Td (HH) Tj ET",
                                   "/Pattern CS /P SCN 2 w BT 1 Tr /F 40 Tf 5 10 Td (HH) Tj ET"}) {
        Rendered r = render(pageDocument(text, resources, objects));
        ASSERT_EQ(r.error, "") << text;
        EXPECT_EQ(r.notes, std::vector<std::string>()) << text;
        int inked = 0, left = 255, right = 0;
        for (int x = 0; x < 100; ++x)
            for (int y = 10; y < 40; ++y)
                if (const int g = qGray(at(r.image, x, y)); g < 250) {
                    ++inked;
                    if (x < 20)
                        left = std::min(left, g);
                    if (x > 40)
                        right = std::max(right, g);
                }
        EXPECT_GT(inked, 100) << text;
        // Darker on the left, lighter on the right, as the shading runs.
        EXPECT_LT(left, 60) << text;
        EXPECT_GT(right, 100) << text;
    }
}

TEST(RenderPatterns, BrokenShadingsAndPatternsSpoilOnlyThemselves)
{
    // Each fault is skipped with its note; the rest of the page (the black box) is drawn.
    struct Case {
        std::string content, resources;
        std::vector<std::string> objects;
        std::string note;
    };
    const std::string cell = "/P scn 0 0 5 5 re f";
    const Case cases[] = {
        {"/S sh",
         "/Shading << /S << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >> >>",
         {},
         "Shading without a function"},
        {"/S sh", "/Shading << /S << /ShadingType 9 /ColorSpace /DeviceGray >> >>", {}, "Shading of unknown type"},
        {"/S sh",
         "/Shading << /S << /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 1 0] >> >>",
         {},
         "Shading colour space not supported"},
        {"/S sh",
         "/Shading << /S << /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1] /Function << /FunctionType 2 "
         "/C0 [0] /C1 [1] /N 1 >> >> >>",
         {},
         "Shading without its Coords"},
        {"/S sh",
         "/Shading << /S 5 0 R >>",
         {"<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
          "/Length 3 >>\nstream\nabc\nendstream"},
         "Shading mesh with invalid parameters"},
        {"/Pattern cs /P scn 0 0 50 50 re f",
         "/Pattern << /P 5 0 R >>",
         {"<< /PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10 /Length 12 >>\nstream\n0 0 5 5 re f\n"
          "endstream"},
         "Tiling pattern with an invalid step"},
        {"/Pattern cs /P scn 0 0 50 50 re f",
         "/Pattern << /P 5 0 R >>",
         {"<< /PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << /Pattern << /P 5 0 R >> "
          ">> /ColorSpace << >> /Length " +
          std::to_string(cell.size() + 12) + " >>\nstream\n/Pattern cs " + cell + "\nendstream"},
         "pattern draws itself"},
        {"/Pattern cs /Q scn 0 0 50 50 re f",
         "/Pattern << /P 5 0 R >>",
         {},
         "PDF Renderer: Pattern resource not found: Q on page 1"},
        // The mask's own group is left empty, so the mask hides what it covers; Q ends it.
        {"q /M gs 0 0 50 50 re f Q",
         "/ExtGState << /M 5 0 R >>",
         {"<< /SMask << /S /Luminosity /G 6 0 R >> >>",
          "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> /Resources << "
          "/ExtGState << /M 5 0 R >> >> /Length 6 >>\nstream\n/M gs \nendstream"},
         "soft mask draws itself"},
        {"/M gs 0 0 50 50 re f",
         "/ExtGState << /M << /SMask << /S /Other /G 5 0 R >> >> >>",
         {"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"},
         "Soft mask not supported"},
    };
    for (const Case &c : cases) {
        Rendered r = render(pageDocument(c.content + " 0 g 60 60 20 20 re f", c.resources, c.objects));
        ASSERT_EQ(r.error, "") << c.note;
        EXPECT_EQ(hex(at(r.image, 70, 70)), "#000000") << c.note;
        const std::string expected = "Page 1: skipped: " + c.note;
        EXPECT_NE(std::find(r.notes.begin(), r.notes.end(), expected), r.notes.end())
            << c.note << ": " << (r.notes.empty() ? "" : r.notes.front());
    }
}

TEST(RenderTransparency, BlendModesSoftMasksAndGroups)
{
    // A source colour (mid grey unless given) is drawn over a backdrop of (0.8, 0.4, 0.2) in each
    // blend mode; the expected colours follow the blend functions of the PDF reference.
    struct Case {
        std::string mode;
        QRgb colour;
        std::string source = "0.5 g";
    };
    const auto mix = [](double r, double g, double b) {
        return qRgb(static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
                    static_cast<int>(std::lround(b * 255)));
    };
    const Case cases[] = {
        {"Normal", mix(0.5, 0.5, 0.5)},
        {"Multiply", mix(0.4, 0.2, 0.1)},
        {"Screen", mix(0.9, 0.7, 0.6)},
        {"Darken", mix(0.5, 0.4, 0.2)},
        {"Lighten", mix(0.8, 0.5, 0.5)},
        {"Difference", mix(0.3, 0.1, 0.3)},
        {"Exclusion", mix(0.5, 0.5, 0.5)},
        {"HardLight", mix(0.8, 0.4, 0.2)},
        {"Overlay", mix(0.8, 0.4, 0.2)},
        {"ColorDodge", mix(1, 0.8, 0.4)},
        {"ColorBurn", mix(0.6, 0, 0)},
        // Non-separable: the source's luminosity over the backdrop's hue and saturation, and the
        // reverse.
        {"Luminosity", mix(0.802, 0.402, 0.202)},
        {"Color", mix(0.5, 0.5, 0.5)},
    };
    for (const Case &c : cases) {
        const std::string content = "0.8 0.4 0.2 rg 0 0 100 100 re f /B gs " + c.source + " 20 20 60 60 re f";
        Rendered r = render(pageDocument(content, "/ExtGState << /B << /BM /" + c.mode + " >> >>"));
        ASSERT_EQ(r.error, "") << c.mode;
        EXPECT_TRUE(near(at(r.image, 50, 50), c.colour, 4)) << c.mode << ": " << hex(at(r.image, 50, 50));
        EXPECT_TRUE(near(at(r.image, 10, 10), mix(0.8, 0.4, 0.2), 2)) << c.mode;
    }

    // A group drawn at opacity 0.5 is mixed in once: where its two boxes overlap it is no darker
    // than where one is alone (drawn one by one the overlap would be darker).
    const std::vector<std::string> group = {
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> /Length 36 >>\nstream\n"
        "0 0 1 rg 10 10 50 50 re f 40 40 50 50 re f\nendstream",
        // A luminosity soft mask: white (shown) on the left half, black (hidden) on the right.
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >> "
        "/Length 36 >>\nstream\n1 g 0 0 50 100 re f 0 g 50 0 50 100 re f\nendstream",
    };
    const std::string res = "/XObject << /G 5 0 R >> /ExtGState << /H << /ca 0.5 >> /M << /SMask << /S /Luminosity "
                            "/G 6 0 R >> >> /A << /SMask << /S /Alpha /G 6 0 R >> >> /N << /SMask /None >> >>";
    {
        Rendered r = render(pageDocument("/H gs /G Do", res, group));
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(near(at(r.image, 20, 20), qRgb(128, 128, 255), 3)) << hex(at(r.image, 20, 20));
        EXPECT_TRUE(near(at(r.image, 50, 50), qRgb(128, 128, 255), 3)) << hex(at(r.image, 50, 50));
    }
    {
        // The blue box shows where the mask is white only; after /SMask /None it shows everywhere.
        Rendered r =
            render(pageDocument("q /M gs 0 0 1 rg 10 10 80 40 re f Q /N gs 1 0 0 rg 10 60 80 30 re f", res, group));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(hex(at(r.image, 25, 25)), "#0000ff");
        EXPECT_EQ(hex(at(r.image, 75, 25)), "#ffffff");
        EXPECT_EQ(hex(at(r.image, 75, 75)), "#ff0000");
    }
    {
        // An alpha mask from a group that covers the whole page (both halves painted) shows all.
        Rendered r = render(pageDocument("/A gs 0 0 1 rg 10 10 80 40 re f", res, group));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(hex(at(r.image, 25, 25)), "#0000ff");
        EXPECT_EQ(hex(at(r.image, 75, 25)), "#0000ff");
    }
}

TEST(RenderForms, MatrixBBoxResourcesAndAnnotations)
{
    const std::vector<std::string> objects = {
        // Drawn at twice the size; the box clips it to 20 x 20 points.
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 10 10] /Resources << /XObject << /Inner 6 "
        "0 R >> >> "
        "/Length 24 >>\nstream\n0 0 100 100 re f /Inner Do\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 5 5] /Length 16 >>\nstream\n1 0 0 rg 0 0 5 5 re f\nendstream",
        // Appearance of an annotation: a 10 x 10 box scaled into its 40 x 20 rectangle.
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 27 >>\nstream\n0 0 1 rg 0 0 10 10 re f\nendstream",
        "<< /Type /Annot /Subtype /Square /Rect [50 70 90 90] /AP << /N 7 0 R >> >>",
        "<< /Type /Annot /Subtype /Square /Rect [50 70 90] /AP << /N 7 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 5 5] /Resources << /XObject << /Self 10 0 R >> >> /Length 8 >>\n"
        "stream\n/Self Do\nendstream",
    };
    struct Case {
        std::string content;
        std::string pageExtra;
        int x, y;
        QRgb expected;
    };
    const Case cases[] = {
        {"/Form Do", "", 15, 15, qRgb(255, 0, 0)}, // the inner form, 5 x 5 user units times 2
        {"/Form Do", "", 25, 25, qRgb(0, 0, 0)},   // the outer fill, clipped to the box
        {"/Form Do", "", 35, 35, qRgb(255, 255, 255)},
        {"", "/Annots [8 0 R]", 85, 85, qRgb(0, 0, 255)},
        {"", "/Annots [8 0 R]", 45, 85, qRgb(255, 255, 255)},
    };
    const std::string resources = "/XObject << /Form 5 0 R /Self 10 0 R >>";
    for (const auto &c : cases) {
        Rendered r = render(pageDocument(c.content, resources, objects, c.pageExtra));
        ASSERT_EQ(r.error, "") << c.content << c.pageExtra;
        const QRgb got = at(r.image, c.x, c.y);
        EXPECT_TRUE(near(got, c.expected))
            << c.content << c.pageExtra << " at " << c.x << "," << c.y << ": " << hex(got);
    }
    // A bad annotation or form is left out with a note; the rest of the page draws.
    Rendered badRect = render(pageDocument("0 g 0 0 10 10 re f", resources, objects, "/Annots [9 0 R 8 0 R]"));
    ASSERT_EQ(badRect.error, "");
    EXPECT_EQ(badRect.notes, std::vector<std::string>{"Page 1: skipped: an annotation with an invalid Rect"});
    EXPECT_TRUE(near(at(badRect.image, 85, 85), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(at(badRect.image, 5, 5), qRgb(0, 0, 0)));
    Rendered self = render(pageDocument("/Self Do 0 g 0 0 10 10 re f", resources, objects));
    ASSERT_EQ(self.error, "");
    EXPECT_EQ(self.notes, std::vector<std::string>{"Page 1: skipped: form draws itself: Self"});
    EXPECT_TRUE(near(at(self.image, 5, 5), qRgb(0, 0, 0)));
}

TEST(RenderText, GlyphPositionsFollowThePdfWidths)
{
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string wide =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 72 /LastChar 72 /Widths [2000] >>";
    const std::string courier =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding << /Differences [65 /H] >> >>";
    const std::string resources = "/Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >>";
    // "H" of Helvetica is 722/1000 wide: four of them at 20 pt end near 10 + 57.8.
    Rendered r =
        render(pageDocument("BT /F1 20 Tf 10 40 Td (HHHH) Tj ET", resources, {helvetica, wide, courier}, "", 200, 100));
    ASSERT_EQ(r.error, "");
    auto [first, last] = inkColumns(r.image, 42, 50);
    EXPECT_NEAR(first, 11, 2);
    EXPECT_NEAR(last, 66, 2);
    // The same text with widths of 2000: each H starts 40 points after the previous one.
    r = render(pageDocument("BT /F2 20 Tf 10 40 Td (HHHH) Tj ET", resources, {helvetica, wide, courier}, "", 200, 100));
    ASSERT_EQ(r.error, "");
    std::tie(first, last) = inkColumns(r.image, 42, 50);
    EXPECT_NEAR(first, 11, 2);
    EXPECT_NEAR(last, 10 + 120 + 13, 2);
    // Character spacing, word spacing, horizontal scaling and TJ adjustments move glyphs.
    r = render(pageDocument("BT /F2 20 Tf 50 Tz 10 40 Td [(H) -2000 (H)] TJ ET", resources, {helvetica, wide, courier},
                            "", 200, 100));
    ASSERT_EQ(r.error, "");
    std::tie(first, last) = inkColumns(r.image, 42, 50);
    EXPECT_NEAR(last, 10 + (40 + 40) / 2 + 13 / 2, 2);
    // Differences: code 65 ("A") draws the glyph named H; Courier is 600/1000 wide.
    r = render(pageDocument("BT /F3 20 Tf 10 40 Td (AA) Tj ET", resources, {helvetica, wide, courier}, "", 200, 100));
    ASSERT_EQ(r.error, "");
    std::tie(first, last) = inkColumns(r.image, 42, 50);
    EXPECT_GT(first, 9);
    EXPECT_LT(last, 10 + 24);
    EXPECT_GT(last, 10 + 14);
    // Invisible text (mode 3) draws nothing.
    r = render(
        pageDocument("BT /F1 20 Tf 3 Tr 10 40 Td (HHHH) Tj ET", resources, {helvetica, wide, courier}, "", 200, 100));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(inkColumns(r.image, 0, 99).first, -1);
}

TEST(RenderText, StandardFontsWithoutWidthsTakeTheStandardMetrics)
{
    // Advances in 1/1000 em of the standard fonts (their published metrics), whatever the installed
    // substitute measures; a font's own Widths and MissingWidth still come first.
    struct Case {
        const char *what;
        std::string font;
        std::string codes;
        std::vector<double> widths;
    } cases[] = {
        {"Helvetica", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "AWi", {667, 944, 222}},
        {"Helvetica-Bold", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>", "AWi", {722, 944, 278}},
        {"Times-Bold", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>", "AWi", {722, 1000, 278}},
        {"Times-Roman", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", "AW ", {722, 944, 250}},
        {"Arial,Bold alias", "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>", "AW", {722, 944}},
        {"Courier-Bold fixed pitch",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>",
         "iW\x01",
         {600, 600, 600}},
        {"Symbol alpha", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "a", {631}},
        {"ZapfDingbats a1", "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "!", {974}},
        {"Differences names",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /Adieresis /germandbls] >> "
         ">>",
         "AB",
         {667, 611}},
        {"own Widths, outside them the standard width",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [500] >>",
         "AW",
         {500, 944}},
        {"own Widths and MissingWidth",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [500] "
         "/FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /Flags 32 /MissingWidth 250 >> >>",
         "AW",
         {500, 250}},
    };
    for (const auto &c : cases) {
        const std::string &codes = c.codes;
        TPDFReader reader(pageDocument("", "/Font << /F1 5 0 R >>", {c.font}));
        auto *dict = dynamic_cast<TPDFDictionary *>(reader.Objects(5, 0));
        ASSERT_NE(dict, nullptr) << c.what;
        auto font = PDFMakeFont(reader, dict, "F1");
        EXPECT_EQ(font->Diagnostics, std::vector<std::string>{}) << c.what;
        ASSERT_EQ(codes.size(), c.widths.size()) << c.what;
        for (std::size_t i = 0; i < codes.size(); ++i)
            EXPECT_DOUBLE_EQ(font->Width(static_cast<unsigned char>(codes[i])), c.widths[i])
                << c.what << " code " << int(codes[i]);
    }

    // On the page: "AW" of Helvetica at 100 pt puts the W at 66.7 points after the A.
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    Rendered a =
        render(pageDocument("BT /F1 100 Tf 0 20 Td (A) Tj ET", "/Font << /F1 5 0 R >>", {helvetica}, "", 300, 150));
    Rendered aw =
        render(pageDocument("BT /F1 100 Tf 0 20 Td (AW) Tj ET", "/Font << /F1 5 0 R >>", {helvetica}, "", 300, 150));
    Rendered w =
        render(pageDocument("BT /F1 100 Tf 66.7 20 Td (W) Tj ET", "/Font << /F1 5 0 R >>", {helvetica}, "", 300, 150));
    ASSERT_EQ(a.error + aw.error + w.error, "");
    const auto inkA = inkColumns(a.image, 25, 80), inkAW = inkColumns(aw.image, 25, 80),
               inkW = inkColumns(w.image, 25, 80);
    EXPECT_EQ(inkAW.first, inkA.first);
    EXPECT_NEAR(inkAW.second, inkW.second, 1);
}

TEST(RenderText, GlyphNamesBecomeUnicode)
{
    struct Case {
        const char *name;
        char32_t unicode;
    } cases[] = {
        {"A", 0x41},          {"Adieresis", 0xC4},
        {"Euro", 0x20AC},     {"adieresis.sc", 0xE4},
        {"afii10017", 0x410}, {"Omega", 0x2126},
        {"uni20AC", 0x20AC},  {"uni00e4.alt", 0xE4},
        {"u1F600", 0x1F600},  {"dalethatafpatah", 0x5D3},
        {"nosuchglyph", 0},   {"", 0},
        {".notdef", 0},       {"uniZZZZ", 0},
        {"u12", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PDFGlyphNameToUnicode(c.name), c.unicode) << c.name;

    // A Differences name draws its own glyph: the dieresis of "Adieresis" sits above the A's top.
    const std::string plain = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string named =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /Adieresis] >> >>";
    Rendered a = render(pageDocument("BT /F1 40 Tf 10 20 Td (A) Tj ET", "/Font << /F1 5 0 R >>", {plain}));
    Rendered umlaut = render(pageDocument("BT /F1 40 Tf 10 20 Td (A) Tj ET", "/Font << /F1 5 0 R >>", {named}));
    ASSERT_EQ(a.error + umlaut.error, "");
    EXPECT_NE(inkColumns(a.image, 25, 45).first, -1);
    EXPECT_EQ(inkColumns(a.image, 50, 99).first, -1);
    EXPECT_NE(inkColumns(umlaut.image, 50, 99).first, -1);
}

TEST(RenderText, Type3GlyphProcedures)
{
    const std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /box 6 0 R "
        ">> "
        "/Encoding << /Type /Encoding /Differences [97 /box] >> /FirstChar 97 /LastChar 97 /Widths [20] >>",
        "<< /Length 22 >>\nstream\n20 0 d0 0 0 10 10 re f\nendstream",
    };
    Rendered r =
        render(pageDocument("BT /T3 20 Tf 10 40 Td (aa) Tj ET", "/Font << /T3 5 0 R >>", objects, "", 200, 100));
    ASSERT_EQ(r.error, "");
    // Each glyph is a 20 x 20 square; the width 20 (x 0.1 x 20 pt) advances 40 points.
    EXPECT_EQ(qGray(at(r.image, 20, 50)), 0);
    EXPECT_EQ(qGray(at(r.image, 40, 50)), 255);
    EXPECT_EQ(qGray(at(r.image, 60, 50)), 0);
}

TEST(RenderQuality, SupersamplingAveragesBlocks)
{
    // Half a pixel covered: the averaged pixel is half grey, at any quality from 2 to 4.
    const std::string doc = pageDocument("0 0 0.5 100 re f");
    for (int quality : {2, 3, 4, 7}) {
        Rendered r = render(doc, quality);
        ASSERT_EQ(r.error, "");
        EXPECT_NEAR(qGray(at(r.image, 0, 50)), 128, 20) << quality;
        EXPECT_EQ(qGray(at(r.image, 2, 50)), 255) << quality;
    }
}

TEST(RenderQuality, TallPagesAverageTheSameAcrossBandSeams)
{
    // A page far taller than one band of supersampled drawing, with shapes that cross band seams
    // everywhere: every block must be the average of the page drawn twice as large in one piece
    // (quality 1 at twice the resolution; no hairlines, whose widening differs).
    std::string content = "0.2 0.4 0.8 rg 10 10 m 700 1430 l 710 1430 l 20 10 l f\n";
    for (int i = 0; i < 40; ++i)
        content += "0.9 0.1 0.1 rg 50 " + std::to_string(i * 35 + 3) + " 600 7.3 re f\n";
    // Sizes whole at both resolutions, so both scales are exactly 150 and 300 dpi.
    const std::string doc = pageDocument(content, "", {}, "", 720, 1440);
    Rendered banded = render(doc, 2, 150);
    Rendered whole = render(doc, 1, 300);
    ASSERT_EQ(banded.error, "");
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(banded.image.size(), QSize(1500, 3000));
    ASSERT_EQ(whole.image.size(), QSize(3000, 6000));
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < banded.image.height(); ++y)
        for (int x = 0; x < banded.image.width(); ++x) {
            const QRgb a = whole.image.pixel(2 * x, 2 * y), b = whole.image.pixel(2 * x + 1, 2 * y),
                       c = whole.image.pixel(2 * x, 2 * y + 1), d = whole.image.pixel(2 * x + 1, 2 * y + 1);
            const QRgb got = banded.image.pixel(x, y);
            const int channels[3][5] = {{qRed(a), qRed(b), qRed(c), qRed(d), qRed(got)},
                                        {qGreen(a), qGreen(b), qGreen(c), qGreen(d), qGreen(got)},
                                        {qBlue(a), qBlue(b), qBlue(c), qBlue(d), qBlue(got)}};
            for (const auto &ch : channels)
                if (std::abs((ch[0] + ch[1] + ch[2] + ch[3] + 2) / 4 - ch[4]) > worst) {
                    worst = std::abs((ch[0] + ch[1] + ch[2] + ch[3] + 2) / 4 - ch[4]);
                    worstAt = QPoint(x, y);
                }
        }
    EXPECT_LE(worst, 2) << "at " << worstAt.x() << ", " << worstAt.y();

    // The same page through Render() onto a painter (the viewer's way) gives the same pixels.
    TPDFRenderer renderer;
    renderer.SetDocument(banded.reader.get());
    QImage device(banded.image.size(), QImage::Format_RGB32);
    device.fill(Qt::white);
    {
        QPainter painter(&device);
        renderer.SetPage(0);
        renderer.SetDevice(&painter, 150, 150);
        renderer.Render(banded.reader->PageBox(0), device.rect(), 2);
    }
    EXPECT_EQ(device, banded.image);
}

TEST(RenderQuality, ImagesAcrossBandsAreDrawnInEveryBand)
{
    // An image of six coloured cells as tall as the page: each cell's centre has its colour, in
    // whichever band of the supersampled drawing it falls.
    const std::string image =
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 3 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Length 18 >>\nstream\n" +
        std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x10\x20\x30\xf0\xe0\xd0\x80\x80\x80", 18) + "\nendstream";
    const std::string doc = pageDocument("q 600 0 0 1800 60 100 cm /Im1 Do Q 0 0 1 rg 700 10 5 5 re f",
                                         "/XObject << /Im1 5 0 R >>", {image}, "", 720, 2000);
    Rendered r = render(doc, 2, 72);
    ASSERT_EQ(r.error, "");
    const QRgb cells[3][2] = {{qRgb(255, 0, 0), qRgb(0, 255, 0)},
                              {qRgb(0, 0, 255), qRgb(0x10, 0x20, 0x30)},
                              {qRgb(0xf0, 0xe0, 0xd0), qRgb(0x80, 0x80, 0x80)}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_TRUE(near(at(r.image, 60 + 150 + 300 * column, 1900 - 300 - 600 * row), cells[row][column], 2))
                << row << " " << column;
    EXPECT_TRUE(near(at(r.image, 702, 12), qRgb(0, 0, 255), 2));
    EXPECT_EQ(at(r.image, 30, 1000), qRgb(255, 255, 255));
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("TALLYWISE_PDFDATA", TW_BIN_DIR "/pdfdata", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
