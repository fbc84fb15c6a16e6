// Documents for the viewer and printing tests, made with the project's own writers: report-like
// pages through the virtual PDF printer, pages with exact geometry and link annotations through
// the small test builder.
#pragma once

#include "../pdf/reader_builder.h"

#include "pdf/PDFPrinter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace viewer_docs {

inline int Dev(double points) { return static_cast<int>(std::lround(points * TPDFCanvas::kResolution / 72.0)); }

// One A4 counting-report-like page: heading, a ruled table of 36 rows and a total.
inline void ReportPage(TPDFCanvas &c, int page, int pages)
{
    const int margin = Dev(72);
    c.Font = TPDFCanvasFont();
    c.Font.FaceName = "Arial";
    c.Font.Weight = 700;
    c.Font.SetSize(16);
    c.TextOutUtf8(margin, margin, "Counting " + std::to_string(page));
    const int top = margin + Dev(36), rowHeight = Dev(16), right = Dev(595) - margin;
    const int columns[] = {margin, margin + Dev(180), margin + Dev(260)};
    c.Pen = TPDFPen{0x000000, Dev(0.5), kPenSolid};
    c.Brush = TPDFBrush{0xE8E8E8, kBrushSolid};
    c.Rectangle(columns[0], top, right, top + rowHeight);
    c.Font = TPDFCanvasFont();
    c.Font.FaceName = "Arial";
    c.Font.SetSize(9);
    int y = top + rowHeight;
    long total = 0;
    for (int row = 0; row < 36; ++row) {
        const int quantity = (page * 37 + row * 11) % 97;
        const long amount = static_cast<long>(quantity) * (row % 12 + 1) * 5;
        total += amount;
        c.Pen = TPDFPen{0xA0A0A0, Dev(0.25), kPenSolid};
        c.MoveTo(columns[0], y + rowHeight);
        c.LineTo(right, y + rowHeight);
        char text[64];
        std::snprintf(text, sizeof text, "Denomination %d", row % 12 + 1);
        c.TextOutUtf8(columns[0] + Dev(4), y + Dev(3), text);
        c.TextOutUtf8(columns[1] + Dev(4), y + Dev(3), std::to_string(quantity));
        std::snprintf(text, sizeof text, "%ld,%02ld", amount / 100, amount % 100);
        c.TextOutUtf8(columns[2] + Dev(4), y + Dev(3), text);
        y += rowHeight;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Total: %ld,%02ld   Page %d of %d", total / 100, total % 100, page, pages);
    c.TextOutUtf8(columns[0], y + Dev(8), text);
}

// A report of n A4 pages through the virtual PDF printer.
inline std::string Report(int pages)
{
    TPDFPrinter printer;
    printer.SetCompress(true);
    printer.BeginDoc();
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            printer.NewPage();
        ReportPage(printer.Canvas(), p, pages);
    }
    printer.EndDoc();
    return printer.PDFStream();
}

struct TestPage {
    int width = 595, height = 842;
    std::string content;
    std::string extra; // more page dictionary entries ("/Annots [...]", "/Rotate 90")
};

// Pages 3, 5, 7, ... with contents 4, 6, 8, ...; more objects numbered from 100; catalog entries.
inline std::string Pages(const std::vector<TestPage> &pages, const std::vector<std::string> &objects = {},
                         const std::string &catalogExtra = "")
{
    PdfBuilder b;
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TestPage &p = pages[i];
        const int number = 3 + 2 * static_cast<int>(i);
        b.Object(number,
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) + " " +
                     std::to_string(p.height) + "] /Contents " + std::to_string(number + 1) +
                     " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> " +
                     p.extra + " >>");
        b.Object(number + 1,
                 "<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
    }
    for (std::size_t i = 0; i < objects.size(); ++i)
        b.Object(100 + static_cast<int>(i), objects[i]);
    return b.Finish();
}

// Page n of a simple numbered document: a grey band and the page number in large text.
inline std::string NumberedContent(int n)
{
    return "0.8 g 40 700 515 60 re f 0 g BT /F1 48 Tf 60 715 Td (Page " + std::to_string(n) + ") Tj ET";
}

} // namespace viewer_docs
