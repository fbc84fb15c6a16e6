// The report mark-up (<b>, <i>, <u>, <s>, <super>, <sub>, <langXX>, character references) typeset
// with the real fonts, in a line of the width the first byte gives, and through the page flow of a
// report that is then printed to PDF.
#include "FuzzInput.h"

#include "pdf/PDFReport.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string markup(fuzz::Text(data + 1, size - 1));
    fuzz::Expecting([&] {
        TReportRenderer renderer;
        TReportGroup group;
        renderer.SetBounds(0, 0, 1 + data[0] * 400);
        renderer.Write(group, markup);
        renderer.EndLine();
    });
    if (data[0] & 1)
        return 0; // the whole report is slower: half the inputs
    fuzz::Expecting([&] {
        TPDFReportBuilder builder(data[0] & 2 ? "nl" : "");
        builder.NewPage(false, true, true);
        builder.Write(markup);
        builder.EndParagraph();
        builder.AddSimpleTable({0, 3000, 6000}, {markup, "1", "2", markup}, true, 0, 0);
        builder.Report->Render();
        std::ostringstream pdf;
        builder.SaveToStream(&pdf);
    });
    return 0;
}
