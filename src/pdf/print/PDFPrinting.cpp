#include "pdf/print/PDFPrinting.h"

#include "pdf/render/PDFRenderer.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>

int TPDFPrinting::ExtraRotation(int pageWidth, int pageHeight, int sheetWidth, int sheetHeight)
{
    const bool pagePortrait = pageHeight >= pageWidth;
    const bool sheetPortrait = sheetHeight >= sheetWidth;
    return pagePortrait == sheetPortrait ? 0 : 90;
}

void TPDFPrinting::Print(QPrinter &printer, const QString &title)
{
    if (!m_document)
        throw EPDFPrintError("There is no document to print.");
    m_diagnostics.clear();
    printer.setDocName(title);
    printer.setPageOrientation(QPageLayout::Portrait);

    QPainter painter;
    TPDFRenderer renderer;
    renderer.SetDocument(m_document);
    try {
        for (int page = 0; page < m_document->PageCount(); ++page) {
            if (page == 0) {
                if (!painter.begin(&printer))
                    throw EPDFPrintError("The print job could not be started.");
            } else if (!printer.newPage()) {
                throw EPDFPrintError("The printer refused a new page.");
            }
            // The painter's origin is the corner of the printable area: the sheet starts at minus
            // the printable offsets and is as large as the paper.
            const int dpi = printer.resolution();
            const QPageLayout layout = printer.pageLayout();
            const QRect paint = layout.paintRectPixels(dpi);
            const QRect full = layout.fullRectPixels(dpi);
            const QRect sheet(-paint.left(), -paint.top(), full.width(), full.height());

            renderer.SetPage(page);
            renderer.SetDevice(&painter, dpi, dpi);
            const QSize size = renderer.PageSize(100);
            const int extra = ExtraRotation(size.width(), size.height(), sheet.width(), sheet.height());
            // Quality 1 draws straight onto the printer, so paper and PDF files get vector output.
            renderer.Render(m_document->PageBox(page), sheet, 1, extra);
        }
        if (painter.isActive() && !painter.end())
            throw EPDFPrintError("The print job could not be finished.");
    } catch (...) {
        m_diagnostics = renderer.Diagnostics();
        const bool aborted = printer.abort();
        if (painter.isActive())
            painter.end();
        // Qt's PDF output cannot abort: it would finish a file holding only the pages before the
        // failure, which looks like a complete print. Such a file is removed.
        if (!aborted && printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
            QFile::remove(printer.outputFileName());
        throw;
    }
    m_diagnostics = renderer.Diagnostics();
}
