// Rendering without usable standard font data (a missing or damaged "pdfdata" folder): pages still
// draw with the installed fonts' metrics, and the renderer reports why. A program of its own, so
// that no table was loaded before (loaded tables stay for the life of the process).
#include "pdf/render/PDFRenderer.h"

#include "../support/TempFolder.h"
#include "reader_builder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string fontPage(const std::string &font)
{
    // The text is drawn at 40 points from (10, 20), so both glyphs sit inside the 200 x 100 page
    // and leave dark pixels for hasInk to find.
    const std::string content = "BT /F1 40 Tf 10 20 Td (AW) Tj ET";
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
                ">> >> >>");
    // The Length is the exact size of the content, so the stream holds the operators and nothing
    // after them.
    b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Object(5, font);
    return b.Finish();
}

// Returns on the first pixel darker than mid grey (grey value below 128); an all-white page is
// scanned in full and gives false.
bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

} // namespace

TEST(RenderWithoutPdfData, PagesDrawWithInstalledMetricsAndSayWhy)
{
    namespace fs = std::filesystem;
    // Each case points the data variable at a child of this folder; "missing" is never created, so
    // that case finds no folder at all.
    const testsupport::TempFolder folder("tw_render_nodata");
    const fs::path &root = folder.Path();
    fs::create_directories(root / "empty");
    fs::create_directories(root / "damaged");
    // Every table the cases look up exists here but holds plain text, so the messages expected are
    // "corrupt" rather than "not found".
    for (const char *table : {"GLYPHS", "HELVETICA", "TIMESBOLD"})
        std::ofstream(root / "damaged" / table, std::ios::binary) << "not a table";

    // Each listed diagnostic must appear somewhere in the renderer's list; other messages may
    // appear with it.
    struct Case {
        const char *what;
        fs::path folder;
        std::string font;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"missing folder, Helvetica",
         root / "missing",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         {"PDFDATA table not found: GLYPHS; glyph names other than uniXXXX are not understood",
          "PDFDATA table not found: HELVETICA; the installed font's widths are used"}},
        {"empty folder, Times-Bold",
         root / "empty",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
         {"PDFDATA table not found: GLYPHS; glyph names other than uniXXXX are not understood",
          "PDFDATA table not found: TIMESBOLD; the installed font's widths are used"}},
        {"damaged tables",
         root / "damaged",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         {"PDFDATA table corrupt; glyph names other than uniXXXX are not understood",
          "PDFDATA table corrupt; the installed font's widths are used"}},
        {"Courier needs no width table",
         root / "empty",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
         {"PDFDATA table not found: GLYPHS; glyph names other than uniXXXX are not understood"}},
    };
    for (const auto &c : cases) {
        // Set before the reader and renderer are made for this case, so this page's lookups go to
        // this case's folder.
        setenv("TALLYWISE_PDFDATA", c.folder.c_str(), 1);
        TPDFReader reader(fontPage(c.font));
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        QImage image;
        // Page 0 at 72 dpi and quality 1, so one pixel is one point and the image is 200 x 100.
        ASSERT_NO_THROW(image = renderer.RenderPage(0, 72, 1)) << c.what;
        EXPECT_TRUE(hasInk(image)) << c.what;
        for (const auto &d : c.diagnostics)
            EXPECT_NE(std::find(renderer.Diagnostics().begin(), renderer.Diagnostics().end(), d),
                      renderer.Diagnostics().end())
                << c.what << ": " << d;
        // The advances fall back to the installed family, which still has an A of some width.
        auto font = PDFMakeFont(reader, dynamic_cast<TPDFDictionary *>(reader.Objects(5, 0)), "F1");
        // The bounds fit the A of any installed family, so the check is that a width comes back,
        // not which width.
        EXPECT_GT(font->Width('A'), 300) << c.what;
        EXPECT_LT(font->Width('A'), 1000) << c.what;
    }
    // Names the rules spell out still work without the table; list names do not.
    EXPECT_EQ(PDFGlyphNameToUnicode("uni00C4"), U'\u00C4');
    // A result of 0 means the name has no mapping, the same as for an unknown name.
    EXPECT_EQ(PDFGlyphNameToUnicode("Adieresis"), 0U);
}

int main(int argc, char **argv)
{
    // Set before the application object is built, so the page can be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
