// TPDFPrinter: the virtual printer. A caller draws page after page on its canvas between BeginDoc
// and EndDoc; the printer builds the document structure (catalog, page tree, pages, content
// streams, information dictionary, identifiers) and hands back the finished PDF as a memory stream.
#pragma once

#include "pdf/PDFCanvas.h"
#include "pdf/PDFFont.h"
#include "pdf/PDFImage.h"
#include "pdf/PDFObjects.h"

#include <memory>
#include <string>
#include <vector>

class TPDFPrinter {
public:
    TPDFPrinter();
    ~TPDFPrinter();
    TPDFPrinter(const TPDFPrinter &) = delete;
    TPDFPrinter &operator=(const TPDFPrinter &) = delete;

    // Fails with "A PDF document is already being written" when already printing.
    void BeginDoc();
    // Fails with "No PDF document is being written" when not printing.
    void NewPage();
    void EndDoc();
    void Abort();

    bool Printing() const { return m_printing; }
    bool Aborted() const { return m_aborted; }
    // The page canvas (only while printing; fails with "No PDF document is being written" otherwise).
    TPDFCanvas &Canvas();
    int Resolution() const { return TPDFCanvas::kResolution; }
    int PageNumber() const { return m_pageCount; }
    // The finished document (only when not printing; empty after an aborted or failed document).
    const std::string &PDFStream() const;
    bool HasPDFStream() const { return m_hasStream; }

    // Size of the next page in 1/7200 in (59527 x 84189 until set).
    void SetPageSize(int width, int height);
    int PageWidth() const { return m_pageWidth; }
    int PageHeight() const { return m_pageHeight; }
    // The compressed (PDF 1.5) save mode.
    void SetCompress(bool compress) { m_compress = compress; }
    bool Compress() const { return m_compress; }
    void SetTitle(std::string v) { m_title = std::move(v); }
    void SetAuthor(std::string v) { m_author = std::move(v); }
    void SetSubject(std::string v) { m_subject = std::move(v); }
    void SetKeywords(std::string v) { m_keywords = std::move(v); }
    // kind 0 none, 1 RC4 40-bit, 2 RC4 128-bit.
    void SetEncryption(const std::string &ownerPassword, const std::string &userPassword, int32_t permissions,
                       int kind);
    void SetMetadataLevel(int level) { m_metadataLevel = level; }
    void SetSmoothImages(bool smooth) { m_smoothImages = smooth; }

    // While printing: the writer being built (linked documents copy their objects into it).
    TPDFWriter *Writer() { return m_writer.get(); }
    // Keeps a document whose objects are copied into this one alive until the document ends.
    void AddLinkedDocument(std::shared_ptr<TPDFCollection> document);
    const std::string &DocumentID1() const { return m_id1; }
    const std::string &DocumentID2() const { return m_id2; }

    // Information texts as PDF strings: ASCII stays as it is, anything else becomes UTF-16BE.
    static std::string InfoText(const std::string &utf8);

private:
    void StartPage();
    void FinishPage();
    void Clear();

    std::unique_ptr<TPDFCanvas> m_canvas;
    std::unique_ptr<TPDFWriter> m_writer;
    std::unique_ptr<TPDFFontCollection> m_fonts;
    std::unique_ptr<TPDFImageCollection> m_images;
    TPDFDictionary *m_catalog = nullptr;
    TPDFDictionary *m_pageTree = nullptr;
    int32_t m_pageTreeNumber = 0;
    TPDFDictionary *m_page = nullptr;
    int32_t m_pageNumber = 0;
    TPDFDictionary *m_resources = nullptr;
    int m_pageCount = 0;
    std::string m_id1, m_id2;
    int m_pageWidth = 59527, m_pageHeight = 84189;
    bool m_compress = false;
    std::string m_title, m_author, m_subject, m_keywords;
    std::string m_ownerPassword, m_userPassword;
    int32_t m_permissions = 0;
    int m_encryptionKind = 0;
    int m_metadataLevel = 0;
    bool m_smoothImages = false;
    bool m_printing = false, m_aborted = false;
    std::string m_stream;
    bool m_hasStream = false;
    std::vector<std::shared_ptr<TPDFCollection>> m_linked;
};
