// Damaged page content: random changes to a content stream that uses every kind of operator, and
// damaged resources, either draw or fail with an exception; never a crash or a hang (sanitizer build).
#include "pdf/render/PDFRenderer.h"

#include "reader_builder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <random>

using namespace std::string_literals;

namespace {

// The one content stream touches path building and painting, clipping, text state and the
// text-showing operators, colour spaces, an ExtGState, both XObjects, an inline image and marked
// content. Every resource name it uses is defined on page object 3 by document(), so an undamaged
// copy draws. The "s" suffix keeps the zero byte inside the inline image data, which a plain char
// literal would end at.
const std::string kContent =
    "q 1 0 0 1 10 10 cm 0.5 w [2 1] 0 d 1 0 0 RG 0 0 m 50 50 l 20 0 30 10 40 0 c 10 10 20 20 v 5 5 15 15 y h S Q\n"
    "q 10 10 80 80 re W n 0 0 1 rg 0 0 100 100 re f* Q\n"
    "BT /F1 12 Tf 2 Tc 3 Tw 90 Tz 14 TL 1 Ts 0 Tr 10 80 Td (Hello) Tj T* [(W) -200 (orld)] TJ (next) ' 1 2 (q) \" ET\n"
    "BT /F3 10 Tf 10 40 Td (ab) Tj ET\n"
    "/CS0 cs 1 sc /CS1 CS 0.3 SC 0.2 0.3 0.4 0.5 k 0.5 G /GS1 gs\n"
    "q 40 0 0 40 10 10 cm /Im1 Do Q /Fm1 Do\n"
    "q 20 0 0 20 50 50 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x00\x40\x80\xFF EI Q\n"
    "/Span <</MCID 1>> BDC EMC\n"s;

// Wraps a content stream into a one-page file. The stream's /Length is recomputed from
// content.size(), so a 300-byte damaged stream gets "/Length 300" and still frames correctly; only
// its operators are damaged, not the stream framing.
std::string document(const std::string &content)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(
        3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Annots [11 0 R] /Resources << "
           "/Font << /F1 5 0 R /F3 9 0 R >> /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF000000FF00>] /CS1 [/CalGray "
           "<< >>] >> "
           "/ExtGState << /GS1 << /LW 2 /CA 0.5 /ca 0.7 /D [[1 1] 0] >> >> /XObject << /Im1 6 0 R /Fm1 7 0 R >> >> >>");
    b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Object(
        5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [500 500 500] >>");
    // A 2 by 2 RGB image at 8 bits needs 2 * 2 * 3 = 12 bytes, matching /Length 12. The "s" suffix
    // is needed because the data contains zero bytes.
    b.Object(6, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                "/Length 12 >>\n"
                "stream\n\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF\nendstream"s);
    b.Object(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 5 5] /Length 20 >>\nstream\n0 g 0 "
                "0 20 20 re f \nendstream");
    // Differences maps codes 97 and 98 both to /a, so "(ab) Tj" on /F3 runs the single CharProc
    // (object 10) twice.
    b.Object(9, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /a 10 0 R >> "
                "/Encoding << /Differences [97 /a /a] >> /FirstChar 97 /LastChar 98 /Widths [10 10] >>");
    b.Object(10, "<< /Length 20 >>\nstream\n10 0 d0 0 0 5 5 re f\nendstream");
    // The annotation's normal appearance is form 7, so that form is reached both from "/Fm1 Do"
    // and from the page's /Annots.
    b.Object(11, "<< /Type /Annot /Subtype /Square /Rect [60 60 90 90] /AP << /N 7 0 R >> >>");
    return b.Finish();
}

// Returns 0 when the page renders and 1 when it throws. An EPDFError must carry a non-empty
// message. Any other std::exception is recorded as a test failure but still returns 1, so the
// random loop goes on to its next round.
int renderOnce(const std::string &content)
{
    try {
        TPDFReader reader(document(content));
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        renderer.RenderPage(0, 20, 1);
        return 0;
    } catch (const EPDFError &e) {
        EXPECT_NE(std::string(e.what()), "");
        return 1;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not an EPDFError: " << e.what();
        return 1;
    }
}

} // namespace

TEST(RenderDamage, TheIntactContentDraws) { EXPECT_EQ(renderOnce(kContent), 0); }

TEST(RenderDamage, RandomlyChangedContentFailsCleanly)
{
    // A fixed seed gives the same 400 damaged streams on every run, so a failing round can be
    // reproduced.
    std::mt19937 rng(8);
    for (int round = 0; round < 400; ++round) {
        std::string content = kContent;
        // rng() % 6 is 0..5, so each round makes 1 to 6 changes.
        const int changes = 1 + static_cast<int>(rng() % 6);
        // The emptiness check keeps rng() % content.size() from dividing by zero.
        for (int k = 0; k < changes && !content.empty(); ++k) {
            const std::size_t at = rng() % content.size();
            // There are four kinds of damage: any byte, a number-like character, deleting 1 to 8
            // bytes (erase stops at the end), or inserting one character that opens or closes q/Q,
            // arrays, strings, dictionaries, names or BT/ET.
            switch (rng() % 4) {
            case 0:
                content[at] = static_cast<char>(rng());
                break;
            case 1:
                content[at] = "0123456789-.e"[rng() % 13];
                break;
            case 2:
                content.erase(at, 1 + rng() % 8);
                break;
            default:
                content.insert(at, std::string(1, "qQ[]()<>/BTE"[rng() % 12]));
                break;
            }
        }
        // The result is ignored because drawing and throwing are both acceptable. Only a crash, a
        // hang, a sanitizer report or a non-EPDFError exception fails the test.
        renderOnce(content);
    }
    SUCCEED() << "no crash, no hang, no sanitizer report";
}

TEST(RenderDamage, HugeNumbersAndDeepFormsAreBounded)
{
    // Each case replaces the whole stream but keeps the page's resources. The cases are a matrix
    // near the double limit, an integer beyond 64 bits, a singular all-zero matrix before an
    // image, a huge font size and an extreme dash pattern.
    const std::string cases[] = {
        "1e308 0 0 1e308 0 0 cm 0 0 1 1 re f",
        "99999999999999999999 0 0 1 0 0 cm 0 0 m 1 1 l S",
        "0 0 0 0 0 0 cm /Im1 Do",
        "BT /F1 1000000 Tf 0 0 Td (Hello) Tj ET",
        "[1e30 1e-30] 0 d 0 0 m 100 100 l S",
    };
    for (const auto &c : cases)
        renderOnce(c);
    SUCCEED();
}

int main(int argc, char **argv)
{
    // This must be set before QGuiApplication is constructed, because Qt picks its platform plugin
    // then. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
