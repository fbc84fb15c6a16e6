// The comparison document drawn with our PDF printer; returns the finished PDF.
#pragma once

#include "PagesContent.h"
#include "pdf/PDFPrinter.h"

#include <string>

namespace pages_content {

inline std::string DrawWithTallywise()
{
    TPDFPrinter printer;
    printer.SetCompress(true);
    printer.BeginDoc();
    for (int page = 0; page < kPages; ++page) {
        if (page > 0)
            printer.NewPage();
        TPDFCanvas &c = printer.Canvas();
        // The font is reset at the start of each page, so every page starts from the same default
        // font and not from the previous page's body font.
        c.Font = TPDFCanvasFont();
        c.Font.Weight = 700;
        c.Font.SetSize(16);
        c.TextOutUtf8(600, 600, Heading(page));
        c.Font.Weight = 400;
        c.Font.SetSize(9);
        c.Pen = TPDFPen{0x808080, 2, kPenSolid};
        for (int row = 0; row < kRows; ++row) {
            // Row 0 begins at 900, and its rule sits at 1010; each later row moves down by 120.
            const int y = 900 + row * 120;
            c.MoveTo(600, y + 110);
            c.LineTo(4360, y + 110);
            for (int column = 0; column < kColumns; ++column)
                c.TextOutUtf8(620 + column * 940, y + 20, Cell(page, row, column));
        }
    }
    // EndDoc must run before PDFStream so that the returned string holds the finished document.
    printer.EndDoc();
    return printer.PDFStream();
}

} // namespace pages_content
