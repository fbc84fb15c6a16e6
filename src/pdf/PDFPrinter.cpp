// The virtual PDF printer.
#include "pdf/PDFPrinter.h"

#include "base/Assert.h"
#include "pdf/PDFError.h"
#include "platform/LocaleFormat.h"

#include <stdexcept>

namespace {
// Shared message for every call that needs a document in progress.
const char *const kNotPrinting = "No PDF document is being written";
}

// The canvas and both identifiers are created once per printer, so every document this printer
// writes carries the same identifier pair.
TPDFPrinter::TPDFPrinter() : m_canvas(std::make_unique<TPDFCanvas>()), m_id1(PDFNewGUID()), m_id2(PDFNewGUID()) {}

TPDFPrinter::~TPDFPrinter() = default;

// The new size takes effect when the next page is started, whether by BeginDoc or NewPage; the
// current page keeps its size.
void TPDFPrinter::SetPageSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw EPDFError("The page size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is not valid: both sides must be above 0");
    m_pageWidth = width;
    m_pageHeight = height;
}

// Only stored here: EndDoc hands the values to the writer, so calling this while printing still
// changes the document being written.
void TPDFPrinter::SetEncryption(const std::string &ownerPassword, const std::string &userPassword, int32_t permissions,
                                int kind)
{
    if (kind < 0 || kind > 2)
        throw EPDFError("Unknown encryption kind " + std::to_string(kind) + " (0 none, 1 RC4 40-bit, 2 RC4 128-bit)");
    m_ownerPassword = ownerPassword;
    m_userPassword = userPassword;
    m_permissions = permissions;
    m_encryptionKind = kind;
}

TPDFCanvas &TPDFPrinter::Canvas()
{
    if (!m_printing)
        throw EPDFError(kNotPrinting);
    return *m_canvas;
}

// Fails while printing, because m_stream is filled only once EndDoc has saved the document.
const std::string &TPDFPrinter::PDFStream() const
{
    if (m_printing)
        throw EPDFError("The PDF document is still being written");
    return m_stream;
}

// Builds a fresh writer with the catalog and an empty page tree, then opens the first page.
// m_catalog and m_pageTree point into objects that the writer owns from now on, and Clear resets
// them together with the writer.
void TPDFPrinter::BeginDoc()
{
    if (m_printing)
        throw EPDFError("A PDF document is already being written");
    m_writer = std::make_unique<TPDFWriter>();
    auto catalog = std::make_unique<TPDFDictionary>();
    catalog->AddName("Type", "Catalog");
    m_catalog = catalog.get();
    // The trailer's "Root" refers to the catalog by the object number AddObject returns.
    m_writer->Trailer().AddReference("Root", m_writer->AddObject(std::move(catalog)));
    auto pages = std::make_unique<TPDFDictionary>();
    pages->AddName("Type", "Pages");
    pages->Add("Kids", std::make_unique<TPDFArray>());
    m_pageTree = pages.get();
    m_pageTreeNumber = m_writer->AddObject(std::move(pages));
    // The catalog can refer to the page tree only after AddObject has given the tree its number.
    m_catalog->AddReference("Pages", m_pageTreeNumber);
    // Both collections are bound to this document's writer and are replaced for every new
    // document.
    m_fonts = std::make_unique<TPDFFontCollection>(*m_writer);
    m_images = std::make_unique<TPDFImageCollection>(*m_writer);
    m_pageCount = 0;
    m_aborted = false;
    m_printing = true;
    // A previous document's stream is dropped here, so PDFStream stays empty until EndDoc
    // succeeds.
    m_stream.clear();
    m_hasStream = false;
    try {
        StartPage();
    } catch (...) {
        Clear();
        throw;
    }
}

// Adds a page object with its MediaBox, Resources and Parent, appends it to the page tree's Kids
// and points the canvas at it.
void TPDFPrinter::StartPage()
{
    auto page = std::make_unique<TPDFDictionary>();
    page->AddName("Type", "Page");
    auto box = std::make_unique<TPDFArray>();
    box->AddInteger(0);
    box->AddInteger(0);
    // The size is in 1/7200 inch and the box in points (1/72 inch), hence the division by 100; for
    // example 59527 gives 595.27.
    box->AddReal(m_pageWidth / 100.0L);
    box->AddReal(m_pageHeight / 100.0L);
    page->Add("MediaBox", std::move(box));
    auto resources = std::make_unique<TPDFDictionary>();
    auto procSet = std::make_unique<TPDFArray>();
    procSet->AddName("PDF");
    resources->Add("ProcSet", std::move(procSet));
    // The resources dictionary has been moved into the page, so the pointer that Add returns is
    // the one the canvas writes fonts and images into.
    m_resources = static_cast<TPDFDictionary *>(page->Add("Resources", std::move(resources)));
    page->AddReference("Parent", m_pageTreeNumber);
    m_page = page.get();
    m_pageNumber = m_writer->AddObject(std::move(page));
    m_pageTree->FindAs<TPDFArray>("Kids")->AddReference(m_pageNumber);
    ++m_pageCount;
    m_canvas->StartPage(m_pageWidth, m_pageHeight);
    // The canvas records fonts and images in the document-wide collections and names them in this
    // page's resources.
    m_canvas->SetTargets(m_fonts.get(), m_images.get(), m_resources);
    m_canvas->SetSmoothImages(m_smoothImages);
}

// Ends the canvas page and stores its content as a stream object referred to by the current page's
// "Contents".
void TPDFPrinter::FinishPage()
{
    m_canvas->EndPage();
    std::string content;
    m_canvas->WriteContent(content);
    // Content of 20 bytes or fewer gets no Filter entry.
    const bool compress = content.size() > 20;
    auto stream = TPDFDictionary::FromData(std::move(content));
    if (compress)
        stream->AddName("Filter", "FlateDecode");
    m_page->AddReference("Contents", m_writer->AddObject(std::move(stream)));
}

void TPDFPrinter::NewPage()
{
    if (!m_printing)
        throw EPDFError(kNotPrinting);
    FinishPage();
    // The current page is finished before the new one is started, because both use m_page and
    // m_resources.
    StartPage();
}

// With m_aborted set, EndDoc only clears, so no stream is produced and HasPDFStream stays false.
void TPDFPrinter::Abort()
{
    if (!m_printing)
        return;
    m_aborted = true;
    EndDoc();
}

void TPDFPrinter::AddLinkedDocument(std::shared_ptr<TPDFCollection> document)
{
    if (!m_printing)
        throw EPDFError(kNotPrinting);
    m_linked.push_back(std::move(document));
}

// The canvas targets are cleared before the font and image collections and the writer are
// destroyed. m_pageCount is kept, so PageNumber still reports the last document's page count.
void TPDFPrinter::Clear()
{
    m_linked.clear();
    m_canvas->Reset();
    m_canvas->SetTargets(nullptr, nullptr, nullptr);
    m_fonts.reset();
    m_images.reset();
    m_writer.reset();
    m_catalog = m_pageTree = m_page = m_resources = nullptr;
    m_printing = false;
}

// Finishes the last page, fills in the page count and the information dictionary, applies the
// identifiers, encryption, save mode, fonts and metadata, and saves the document into m_stream. On
// success and on failure alike the printer ends not printing.
void TPDFPrinter::EndDoc()
{
    if (!m_printing)
        throw EPDFError(kNotPrinting);
    if (m_aborted) {
        Clear();
        return;
    }
    try {
        FinishPage();
        // The page tree's Count is the number of Kids, which is one per page started.
        m_pageTree->Set("Count", std::make_unique<TPDFInteger>(m_pageTree->FindAs<TPDFArray>("Kids")->Count()));
        auto info = std::make_unique<TPDFDictionary>();
        // Empty texts are left out of the information dictionary.
        if (!m_title.empty())
            info->AddString("Title", InfoText(m_title));
        if (!m_author.empty())
            info->AddString("Author", InfoText(m_author));
        if (!m_subject.empty())
            info->AddString("Subject", InfoText(m_subject));
        if (!m_keywords.empty())
            info->AddString("Keywords", InfoText(m_keywords));
        info->AddString("Producer", "Vantorell PDF Printer");
        info->Add("CreationDate", std::make_unique<TPDFDateTime>(TPDFDateTime::Now()));
        m_writer->Trailer().AddReference("Info", m_writer->AddObject(std::move(info)));
        m_writer->SetDocumentID(m_id1, m_id2);
        m_writer->SetEncryption(m_ownerPassword, m_userPassword, m_permissions, m_encryptionKind);
        m_writer->SetSaveMode(m_compress ? TPDFWriter::smCompressed : TPDFWriter::smClassic);
        // Fonts are written only here, after the last page, because every page adds to the same
        // collection.
        m_fonts->WriteFonts();
        m_writer->AddMetadata(m_metadataLevel);
        std::string stream;
        m_writer->SaveToStream(stream);
        m_stream = std::move(stream);
        m_hasStream = true;
    } catch (...) {
        m_stream.clear();
        m_hasStream = false;
        Clear();
        throw;
    }
    Clear();
}

// For example, "Café" becomes FE FF followed by 00 43 00 61 00 66 00 E9; an ASCII-only text such
// as "Report" stays as it is.
std::string TPDFPrinter::InfoText(const std::string &utf8)
{
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 0x80;
    if (ascii)
        return utf8;
    std::string out = "\xFE\xFF";
    for (char16_t c : platform::utf8ToUtf16(utf8)) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}
