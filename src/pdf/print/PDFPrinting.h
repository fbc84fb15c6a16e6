// TPDFPrinting: prints every page of a read PDF document on a QPrinter (a CUPS printer or a PDF
// file). Each page is drawn by the page renderer over the whole physical sheet, turned by 90
// degrees when its orientation differs from the sheet's; any failure aborts the job.
#pragma once

#include "pdf/PDFReader.h"

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

class QPrinter;

class EPDFPrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPDFPrinting {
public:
    explicit TPDFPrinting(TPDFReader *document = nullptr) : m_document(document) {}

    void SetDocument(TPDFReader *document) { m_document = document; }
    TPDFReader *Document() const { return m_document; }

    // Prints the document as one job named title, portrait sheets. Fails with
    // "There is no document to print." without a document; any other failure aborts the
    // job and is passed on.
    void Print(QPrinter &printer, const QString &title = QString());

    // The extra rotation (0 or 90) a page of width x height gets on a sheet of that size.
    static int ExtraRotation(int pageWidth, int pageHeight, int sheetWidth, int sheetHeight);

    // Notes of the renderer about things drawn approximately in the last job.
    const std::vector<std::string> &Diagnostics() const { return m_diagnostics; }

private:
    TPDFReader *m_document;
    std::vector<std::string> m_diagnostics;
};
