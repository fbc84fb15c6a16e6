// TPDFPrinting through Qt Print Support into PDF files: page order, a landscape page turned onto
// a portrait sheet, printed pages that look like the originals, and the failures that abort a job.
#include "pdf/print/PDFPrinting.h"
#include "pdf/render/PDFRenderer.h"

#include "../pdf/render_compare.h"
#include "viewer_documents.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

using namespace viewer_docs;

namespace {

// A portrait page and a landscape page, each with marks near one corner so that a turn shows.
std::string PortraitAndLandscape()
{
    return Pages(
        {{595, 842, "0 g 50 700 200 100 re f 0.5 g 400 50 150 40 re f 0 g BT /F1 36 Tf 60 600 Td (Portrait) Tj ET", ""},
         {842, 595, "0 g 50 450 250 100 re f 0.5 g 650 40 150 60 re f 0 g BT /F1 36 Tf 60 300 Td (Landscape) Tj ET",
          ""}});
}

QImage RenderAt72(TPDFReader &reader, int page)
{
    TPDFRenderer renderer;
    renderer.SetDocument(&reader);
    return renderer.RenderPage(page, 72, 2);
}

std::unique_ptr<TPDFReader> PrintToPdf(TPDFReader &document, const QString &file, const QString &title = QString())
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape); // printing asks for portrait sheets itself
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    TPDFPrinting printing(&document);
    printing.Print(printer, title);
    EXPECT_EQ(printer.docName(), title);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    return TPDFReader::FromFile(file.toStdString());
}

class PrintTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
};

} // namespace

TEST_F(PrintTest, ExtraRotationWhenOrientationsDiffer)
{
    struct Case {
        int pw, ph, sw, sh, expected;
    } cases[] = {
        {595, 842, 595, 842, 0},                           // portrait on portrait
        {842, 595, 595, 842, 90},                          // landscape on portrait
        {595, 842, 842, 595, 90},                          // portrait on landscape
        {842, 595, 842, 595, 0},  {500, 500, 595, 842, 0}, // a square page counts as portrait
        {500, 500, 842, 595, 90},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TPDFPrinting::ExtraRotation(c.pw, c.ph, c.sw, c.sh), c.expected)
            << c.pw << "x" << c.ph << " on " << c.sw << "x" << c.sh;
}

TEST_F(PrintTest, LandscapePageComesOutTurnedOnAPortraitSheet)
{
    TPDFReader original(PortraitAndLandscape());
    const QString file = tmp.filePath("printed.pdf");
    auto printed = PrintToPdf(original, file, "Counting 12");
    ASSERT_EQ(printed->PageCount(), 2);
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        const TPDFRect box = printed->PageBox(page);
        EXPECT_NEAR(box.Width(), 595.3, 1.0);
        EXPECT_NEAR(box.Height(), 841.9, 1.0);
        EXPECT_EQ(printed->PageRotation(page), 0);
    }
    // The printed sheets look like the originals; the landscape one turned clockwise.
    const QImage portrait = RenderAt72(original, 0);
    const QImage landscape = RenderAt72(original, 1).transformed(QTransform().rotate(90));
    ASSERT_EQ(landscape.width(), 595);
    ASSERT_EQ(landscape.height(), 842);
    const PageDifference first = comparePages(RenderAt72(*printed, 0), portrait);
    const PageDifference second = comparePages(RenderAt72(*printed, 1), landscape);
    EXPECT_TRUE(first.sizeMatches);
    EXPECT_TRUE(second.sizeMatches);
    EXPECT_LE(first.meanDifference, 6) << first.farShare;
    EXPECT_LE(first.farShare, 0.03);
    EXPECT_LE(second.meanDifference, 6) << second.farShare;
    EXPECT_LE(second.farShare, 0.03);
    // Turned the other way it would not match: the comparison does tell the directions apart.
    const QImage wrongWay = RenderAt72(original, 1).transformed(QTransform().rotate(-90));
    EXPECT_GT(comparePages(RenderAt72(*printed, 1), wrongWay).farShare, 0.03);
}

TEST_F(PrintTest, ReportPagesPrintLikeTheOriginal)
{
    TPDFReader original(Report(2));
    auto printed = PrintToPdf(original, tmp.filePath("report.pdf"));
    ASSERT_EQ(printed->PageCount(), 2);
    for (int page = 0; page < 2; ++page) {
        const PageDifference d = comparePages(RenderAt72(*printed, page), RenderAt72(original, page));
        EXPECT_TRUE(d.sizeMatches) << page;
        EXPECT_LE(d.meanDifference, 6) << page;
        EXPECT_LE(d.farShare, 0.03) << page;
    }
}

TEST_F(PrintTest, FailuresAbortTheJob)
{
    {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(tmp.filePath("none.pdf"));
        TPDFPrinting printing;
        try {
            printing.Print(printer);
            FAIL() << "printed without a document";
        } catch (const EPDFPrintError &e) {
            EXPECT_STREQ(e.what(), "There is no document to print.");
        }
    }
    // The second page cannot be drawn (its annotation list cannot be read; a bad operator would
    // only leave itself out): the job is aborted.
    TPDFReader broken(
        Pages({{595, 842, NumberedContent(1), ""}, {595, 842, "0 0 10 10 re f", "/Annots 100 0 R"}}, {"<< /A [ >>"}));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(tmp.filePath("broken.pdf"));
    TPDFPrinting printing(&broken);
    try {
        printing.Print(printer);
        FAIL() << "a page that cannot be drawn was printed";
    } catch (const std::exception &e) {
        EXPECT_NE(std::string(e.what()).find("object 100"), std::string::npos) << e.what();
    }
    // No file that looks like a finished print of one page is left behind.
    EXPECT_FALSE(QFile::exists(tmp.filePath("broken.pdf")));
}

TEST_F(PrintTest, CliPrintsIntoAPdfFile)
{
    const std::string in = tmp.filePath("in.pdf").toStdString(), out = tmp.filePath("out.pdf").toStdString();
    {
        std::ofstream f(in, std::ios::binary);
        f << PortraitAndLandscape();
    }
    const std::string cli = std::string(TW_BIN_DIR) + "/tallywise-cli";
    const std::string command = "QT_QPA_PLATFORM=offscreen '" + cli + "' pdf print '" + in + "' -o '" + out + "' > '" +
                                tmp.filePath("cli.txt").toStdString() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto printed = TPDFReader::FromFile(out);
    EXPECT_EQ(printed->PageCount(), 2);
    EXPECT_NEAR(printed->PageBox(1).Height(), 841.9, 1.0);
    // The output is written the one way the CLI writes files: a link stays a link to the replaced
    // file, and a device that cannot take the document is an error, not a success.
    const std::string real = tmp.filePath("real.pdf").toStdString(), link = tmp.filePath("link.pdf").toStdString();
    {
        std::ofstream f(real, std::ios::binary);
        f << "old";
    }
    std::filesystem::create_symlink(real, link);
    const std::string viaLink = "'" + cli + "' pdf print '" + in + "' -o '" + link + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(viaLink.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TPDFReader::FromFile(real)->PageCount(), 2);
    if (std::filesystem::exists("/dev/full")) {
        const std::string full =
            "'" + cli + "' pdf print '" + in + "' -o /dev/full > '" + tmp.filePath("full.txt").toStdString() + "' 2>&1";
        EXPECT_NE(std::system(full.c_str()), 0);
        std::ifstream said(tmp.filePath("full.txt").toStdString());
        const std::string message((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
        EXPECT_EQ(message.find("printed to"), std::string::npos) << message;
    }
    // Both ways of choosing the output at once is a usage error.
    const std::string both = "'" + cli + "' pdf print '" + in + "' -o '" + out + "' --printer x > /dev/null 2>&1";
    EXPECT_NE(std::system(both.c_str()), 0);
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
