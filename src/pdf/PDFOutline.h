// Navigation data of a read document: named destinations (the catalog's "Dests" dictionary and
// the "Dests" name tree under "Names"), the page a destination leads to, and the outline (the
// document's table of contents). Everything is bounded against damaged or cyclic files.
#pragma once

#include "pdf/PDFReader.h"

#include <string>
#include <vector>

namespace pdfoutline {

// The destination a name or string stands for, or nullptr when the document does not define it.
TPDFObject *NamedDestination(TPDFReader &document, const std::string &name);

// The 0-based page a destination leads to: an explicit destination (an array whose first element
// is a page object or a page number), a dictionary with "D", or a name or string looked up as
// above. -1 when it leads nowhere; *unknownName then receives a name that was not defined.
int DestinationPage(TPDFReader &document, TPDFObject *destination, std::string *unknownName = nullptr);

// A PDF text string (UTF-16BE or UTF-8 with a byte order mark, else PDFDocEncoding) as UTF-8.
std::string TextToUtf8(const std::string &text);

struct TPDFOutlineItem {
    std::string Title; // UTF-8
    int Page = -1;     // 0-based; -1 when the entry leads to no page of this document
    bool Open = false; // shown expanded ("Count" above 0)
    std::vector<TPDFOutlineItem> Children;
};

// The outline, in document order; empty when there is none. A damaged part ends its branch.
std::vector<TPDFOutlineItem> ReadOutline(TPDFReader &document);

} // namespace pdfoutline
