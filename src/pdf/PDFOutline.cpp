/*
 * Resolves PDF destinations to page numbers and turns a read document's outline into a tree of
 * TPDFOutlineItem values. A destination can be an explicit array, a dictionary holding "D", or a
 * name or string that NamedDestination looks up, first in the catalog's "Dests" dictionary and
 * then in the "Dests" name tree. ReadOutline starts at the "Outlines" dictionary and hands its
 * "First" item to ReadItems, which walks each "Next" chain and recurses into "First" for children.
 * One visited set is shared by the whole walk, so it both stops cycles and caps the total item
 * count. Reader errors stop the walk, but items already completed are returned.
 */
#include "pdf/PDFOutline.h"

#include "shell/Utf16.h"

#include <set>

namespace pdfoutline {

namespace {

// Nesting and size bounds: real documents stay far below them, a damaged one cannot loop.
constexpr int kMaxTreeDepth = 32;
// Counted over the whole outline, not per branch, because ReadItems shares one visited set across
// every level.
constexpr int kMaxOutlineItems = 20000;
// Each hop is one name lookup or one dictionary "D" step; for example a name that maps to a
// dictionary whose "D" is an array uses three passes of the loop.
constexpr int kMaxDestinationHops = 8;

// Callers check for nullptr, which covers a trailer with no usable "Root" dictionary.
TPDFDictionary *Catalog(TPDFReader &document)
{
    return document.ResolveAs<TPDFDictionary>(document.Trailer().Find("Root"));
}

// Searches a name tree node: "Names" [key value ...] in leaves, "Kids" below, "Limits" to skip.
TPDFObject *FindInNameTree(TPDFReader &document, TPDFDictionary *node, const std::string &key, int depth,
                           std::set<const TPDFObject *> &visited)
{
    // The visited set turns a "Kids" cycle into a miss rather than endless recursion, and the
    // depth bound limits how deep the recursion can go.
    if (!node || depth > kMaxTreeDepth || !visited.insert(node).second)
        return nullptr;
    // The bounds are compared as raw bytes with std::string ordering; for example, with Limits
    // ("a", "m") the key "z" skips this node and all its kids.
    if (auto *limits = document.ResolveAs<TPDFArray>(node->Find("Limits")); limits && limits->Count() == 2) {
        auto *low = document.ResolveAs<TPDFString>(limits->Item(0));
        auto *high = document.ResolveAs<TPDFString>(limits->Item(1));
        if (low && high && (key < low->Value || key > high->Value))
            return nullptr;
    }
    if (auto *names = document.ResolveAs<TPDFArray>(node->Find("Names"))) {
        // Entries come in key/value pairs, so a trailing key with no value is ignored.
        for (int i = 0; i + 1 < names->Count(); i += 2) {
            auto *name = document.ResolveAs<TPDFString>(names->Item(i));
            if (name && name->Value == key)
                return names->Item(i + 1);
        }
    }
    // Kids are searched depth-first in array order, and the first match found is returned.
    if (auto *kids = document.ResolveAs<TPDFArray>(node->Find("Kids"))) {
        for (int i = 0; i < kids->Count(); ++i)
            if (TPDFObject *found = FindInNameTree(document, document.ResolveAs<TPDFDictionary>(kids->Item(i)), key,
                                                   depth + 1, visited))
                return found;
    }
    return nullptr;
}

// The destination of an outline item: its "Dest", or the "D" of a "GoTo" action.
TPDFObject *ItemDestination(TPDFReader &document, TPDFDictionary &item)
{
    // A "Dest" entry takes precedence over any action, and actions of any other type than "GoTo"
    // lead to no destination.
    if (TPDFObject *dest = item.Find("Dest"))
        return dest;
    auto *action = document.ResolveAs<TPDFDictionary>(item.Find("A"));
    if (action && action->NameOf("S") == "GoTo")
        return action->Find("D");
    return nullptr;
}

void ReadItems(TPDFReader &document, TPDFDictionary *first, int depth, std::set<const TPDFObject *> &visited,
               std::vector<TPDFOutlineItem> &out)
{
    // The depth bound is tested in the loop condition, so items deeper than kMaxTreeDepth are
    // dropped together with all their siblings.
    for (TPDFDictionary *item = first; item && depth <= kMaxTreeDepth;
         item = document.ResolveAs<TPDFDictionary>(item->Find("Next"))) {
        // Revisiting an item ends the whole remaining sibling chain, not just that item; so does
        // reaching the shared item cap.
        if (static_cast<int>(visited.size()) >= kMaxOutlineItems || !visited.insert(item).second)
            return;
        TPDFOutlineItem entry;
        if (auto *title = document.ResolveAs<TPDFString>(item->Find("Title")))
            entry.Title = TextToUtf8(title->Value);
        // When the destination leads nowhere, Page stays -1.
        entry.Page = DestinationPage(document, ItemDestination(document, *item));
        auto *count = document.ResolveAs<TPDFInteger>(item->Find("Count"));
        // A missing "Count", a zero "Count" or a negative one all leave the entry closed.
        entry.Open = count && count->Value > 0;
        // Children are read before the entry is moved into out, so when a read fails below, this
        // entry is never added.
        ReadItems(document, document.ResolveAs<TPDFDictionary>(item->Find("First")), depth + 1, visited,
                  entry.Children);
        out.push_back(std::move(entry));
    }
}

} // namespace

// Each lookup uses its own visited set, so earlier lookups do not hide name tree nodes from later
// ones.
TPDFObject *NamedDestination(TPDFReader &document, const std::string &name)
{
    TPDFDictionary *catalog = Catalog(document);
    if (!catalog)
        return nullptr;
    // PDF 1.1: a dictionary in the catalog, keyed by names.
    if (auto *dests = document.ResolveAs<TPDFDictionary>(catalog->Find("Dests")))
        if (TPDFObject *found = dests->Find(name))
            return found;
    // PDF 1.2 on: a name tree keyed by strings.
    auto *names = document.ResolveAs<TPDFDictionary>(catalog->Find("Names"));
    if (!names)
        return nullptr;
    std::set<const TPDFObject *> visited;
    // A "Names" dictionary without "Dests" passes nullptr to FindInNameTree, which then returns
    // nullptr.
    return FindInNameTree(document, document.ResolveAs<TPDFDictionary>(names->Find("Dests")), name, 0, visited);
}

// Each pass resolves the current object and either replaces it (a name, a string or a dictionary)
// or settles the page (an array). For example, /Intro maps through "Dests" to [12 0 R /Fit], and
// the page becomes the index of the page whose object number is 12. If no pass settles the page
// within kMaxDestinationHops, or a lookup yields nullptr, the result is -1.
int DestinationPage(TPDFReader &document, TPDFObject *destination, std::string *unknownName)
{
    for (int hop = 0; hop < kMaxDestinationHops && destination; ++hop) {
        TPDFObject *target = document.Resolve(destination);
        // Names (PDF 1.1 "Dests") and strings (name tree keys) go through the same lookup.
        if (auto *name = dynamic_cast<TPDFName *>(target); name || dynamic_cast<TPDFString *>(target)) {
            const std::string key = name ? name->Value : static_cast<TPDFString *>(target)->Value;
            destination = NamedDestination(document, key);
            // When the lookup finds nothing, *unknownName holds that undefined key and the loop
            // ends on the next test.
            if (!destination && unknownName)
                *unknownName = key;
            continue;
        }
        if (auto *dict = dynamic_cast<TPDFDictionary *>(target)) {
            destination = dict->Find("D");
            continue;
        }
        auto *array = dynamic_cast<TPDFArray *>(target);
        if (!array || array->Count() == 0)
            return -1;
        // An explicit destination starts with the page: a reference to the page object, or an
        // integer page number.
        TPDFObject *first = array->Item(0);
        int page = -1;
        // A reference is matched by object number only; PageOfObject returns -1 when no page has
        // that number.
        if (auto *ref = dynamic_cast<TPDFReference *>(first))
            page = document.PageOfObject(ref->Number);
        else if (auto *number = dynamic_cast<TPDFInteger *>(first))
            page = number->Value;
        else if (TPDFObject *object = document.Resolve(first)) {
            int32_t n = 0, g = 0;
            // NumberOf finds only objects the reader already holds, so a direct page dictionary
            // with no known number leads to -1.
            if (document.NumberOf(object, n, g))
                page = document.PageOfObject(n);
        }
        // Pages outside 0 to PageCount() - 1 become -1.
        return page >= 0 && page < document.PageCount() ? page : -1;
    }
    return -1;
}

std::string TextToUtf8(const std::string &text)
{
    // A UTF-16BE byte order mark is dropped before conversion.
    if (text.size() >= 2 && text[0] == '\xFE' && text[1] == '\xFF')
        return Utf16BEToUtf8(std::string_view(text).substr(2));
    // A UTF-8 byte order mark is dropped and the rest returned unchanged.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return text.substr(3);
    // PDFDocEncoding agrees with Latin-1 for the letters titles use.
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Each byte from 0x80 up becomes two UTF-8 bytes; for example 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// Catches EPDFError only. When a read fails, top-level items already completed stay in the result,
// while the top-level item being read at that moment is dropped together with all its children.
std::vector<TPDFOutlineItem> ReadOutline(TPDFReader &document)
{
    std::vector<TPDFOutlineItem> items;
    try {
        TPDFDictionary *catalog = Catalog(document);
        // A missing catalog and a missing "Outlines" dictionary both give an empty outline.
        auto *outlines = catalog ? document.ResolveAs<TPDFDictionary>(catalog->Find("Outlines")) : nullptr;
        if (!outlines)
            return items;
        std::set<const TPDFObject *> visited;
        ReadItems(document, document.ResolveAs<TPDFDictionary>(outlines->Find("First")), 0, visited, items);
    } catch (const EPDFError &) {
        // A broken outline leaves the entries read so far; the pages themselves are unaffected.
    }
    return items;
}

} // namespace pdfoutline
