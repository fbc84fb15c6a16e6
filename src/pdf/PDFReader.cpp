/*
 * Opens a PDF held in memory and serves its objects and pages. Opening finds "startxref", follows
 * every cross-reference section (classic tables, cross-reference streams and hybrid files) through
 * Prev and XRefStm, and merges the trailers, newest keys first. It then sets up decryption and
 * walks the page tree. When any of that fails, Rebuild scans the raw bytes for "n g obj" and
 * rebuilds the entries and the trailer. Objects are parsed on first request and cached in
 * m_objects; m_entries, m_objects and m_parsing are all indexed by object number and kept the same
 * size, and m_parsing catches reference cycles.
 */
#include "pdf/PDFReader.h"

#include "pdf/PDFCrypto.h"
#include "pdf/PDFDecoders.h"
#include "pdf/PDFLexer.h"
#include "pdf/PDFStreams.h"
#include "platform/InputFile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Bounds the recursion through Prev and XRefStm; m_visitedSections also stops a chain that loops
// back to an offset it has already read.
constexpr int kMaxSectionDepth = 256; // cross-reference sections followed through Prev/XRefStm
constexpr int kMaxPageTreeDepth = 64;

// Every failure in this file is an EPDFReaderError, which Open catches as an EPDFError to try
// Rebuild.
[[noreturn]] void fail(const std::string &message) { throw EPDFReaderError(message); }

std::string formatUnknown(int32_t number, int32_t generation)
{
    char text[96];
    std::snprintf(text, sizeof text, "Unknown object/generation number: %d %d", number, generation);
    return text;
}

} // namespace

// Opening happens inside the constructor, so a file that cannot be read makes the constructor
// throw.
TPDFReader::TPDFReader(std::string_view bytes, const std::string &password) : m_data(bytes)
{
    m_trailer = std::make_unique<TPDFDictionary>();
    Open(password);
}

TPDFReader::~TPDFReader() = default;

// The whole file is read into memory before parsing.
std::unique_ptr<TPDFReader> TPDFReader::FromFile(const std::string &fileName, const std::string &password)
{
    std::ifstream in = platform::OpenInputFile(fileName);
    if (!in)
        fail("Cannot open file: " + fileName);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_unique<TPDFReader>(bytes, password);
}

// ---------------------------------------------------------------------------------------------
// Opening

void TPDFReader::Open(const std::string &password)
{
    // Header checks read up to index 7, so every buffer that gets past this test has those bytes.
    if (m_data.size() < 23)
        fail("File too short");
    if (m_data.compare(0, 5, "%PDF-") != 0 || (m_data[5] != '1' && m_data[5] != '2') || m_data[6] != '.')
        fail("Not a PDF file: the header \"%PDF-1.\" or \"%PDF-2.\" is missing");
    m_majorVersion = m_data[5] - '0';
    // When the byte after the dot is not a digit, m_minorVersion keeps its default.
    if (m_data[7] >= '0' && m_data[7] <= '9')
        m_minorVersion = m_data[7] - '0';

    m_password = password;
    try {
        ReadCrossReferences();
        SetupEncryption(m_password);
        ReadPageTree();
    } catch (const EPDFError &e) {
        // Damaged cross-references or trailers are common in files from elsewhere: the objects are
        // found by scanning, as other readers do. When that does not open the file either, the
        // first fault is the one reported.
        const std::exception_ptr first = std::current_exception();
        // Setting m_damage also changes ReadStreamData: from now on a last stream with no
        // "endstream" keeps the rest of the file.
        m_damage = e.what();
        try {
            Rebuild();
        } catch (const EPDFError &) {
            // The error from Rebuild is dropped and the one from the normal path is rethrown.
            std::rethrow_exception(first);
        }
    }
}

void TPDFReader::ReadCrossReferences()
{
    const int64_t start = FindStartXRef();
    ReadXRefSection(start, 0);

    bool ok = false;
    // Size may not exceed the file length plus one.
    const int64_t size = IntegerOf(m_trailer->Find("Size"), ok);
    if (!ok || size < 1 || size > static_cast<int64_t>(m_data.size()) + 1)
        fail("trailer doesn't contain a size or an invalid size");
    // Entries beyond Size that some section defined are kept, by taking the larger of the two
    // counts.
    m_size = std::max<int64_t>(size, static_cast<int64_t>(m_entries.size()));
    m_entries.resize(static_cast<std::size_t>(m_size));
    m_objects.resize(m_entries.size());
    m_parsing.assign(m_entries.size(), 0);
}

// Lists every "n g obj" found, in file order. For "12 0 obj", the backward walk first reads the
// generation "0" and then the number "12", and offset points at the "1".
std::vector<TPDFReader::Found> TPDFReader::ScanObjects() const
{
    // "n g obj" with white space between and around: the number and generation are read backwards
    // from the keyword. Later definitions come later in the list (incremental updates win).
    std::vector<Found> found;
    const std::string_view data(m_data);
    auto isWhite = [&](std::size_t at) { return PDFIsWhite(static_cast<unsigned char>(data[at])); };
    auto isDigit = [&](std::size_t at) { return data[at] >= '0' && data[at] <= '9'; };
    for (std::size_t at = data.find("obj"); at != std::string_view::npos; at = data.find("obj", at + 3)) {
        // A keyword that runs on (for example "objx") is skipped; "endobj" fails below, because
        // the byte before its "obj" is not white space.
        if (at + 3 < data.size() && !isWhite(at + 3) && !PDFIsDelimiter(static_cast<unsigned char>(data[at + 3])))
            continue;
        std::size_t p = at;
        int64_t value[2] = {0, 0};
        bool ok = true;
        for (int part = 1; part >= 0 && ok; --part) {
            const std::size_t end = p;
            while (p > 0 && isWhite(p - 1))
                --p;
            ok = p < end;
            const std::size_t digitsEnd = p;
            // At most 10 digits are read per number, so value cannot overflow.
            while (ok && p > 0 && isDigit(p - 1) && digitsEnd - p < 10)
                --p;
            ok = ok && p < digitsEnd && (p == 0 || !isDigit(p - 1));
            for (std::size_t k = p; ok && k < digitsEnd; ++k)
                value[part] = value[part] * 10 + (data[k] - '0');
        }
        // The number must start after white space, a delimiter or the file start, so "a12 0 obj"
        // is skipped.
        if (!ok || (p > 0 && !isWhite(p - 1) && !PDFIsDelimiter(static_cast<unsigned char>(data[p - 1]))))
            continue;
        // Object 0 and numbers beyond the file length are skipped, as are generations above 65535.
        if (value[0] <= 0 || value[0] > static_cast<int64_t>(m_data.size()) || value[1] > 65535)
            continue;
        found.push_back({static_cast<int32_t>(value[0]), static_cast<int32_t>(value[1]), static_cast<int64_t>(p)});
    }
    return found;
}

// Rebuilds the reader from a full scan. Entries come from the newest definition of each number,
// the trailer from every "trailer" keyword and XRef stream (newest keys first), and the root from
// the newest catalog when the trailer's is unusable; objects inside object streams are then added,
// and the page tree is read again.
void TPDFReader::Rebuild()
{
    m_entries.clear();
    m_objects.clear();
    m_parsing.clear();
    m_trailer = std::make_unique<TPDFDictionary>();
    m_visitedSections.clear();
    m_pages.clear();
    m_crypto.reset();
    m_encryptNumber = -1;

    m_scanned = ScanObjects();
    m_scannedOnce = true;
    // The newest definition of each number (the last in the file) is the one kept.
    for (auto it = m_scanned.rbegin(); it != m_scanned.rend(); ++it) {
        Entry e;
        e.kind = Entry::Offset;
        e.generation = it->generation;
        e.offset = it->offset;
        SetEntry(it->number, e);
    }
    // Trailers, the newest first; cross-reference streams serve as trailers too.
    for (std::size_t at = m_data.rfind("trailer"); at != std::string::npos;
         at = at == 0 ? std::string::npos : m_data.rfind("trailer", at - 1)) {
        try {
            TPDFLexer lexer(m_data, at + 7);
            TPDFObjectParser parser(lexer);
            TPDFObjectPtr object = parser.Parse();
            if (auto *dict = dynamic_cast<TPDFDictionary *>(object.get()))
                MergeTrailer(*dict);
        } catch (const EPDFError &) {
        }
    }
    // The caches are resized so Objects can be called for every entry the scan found.
    m_size = static_cast<int64_t>(m_entries.size());
    m_objects.resize(m_entries.size());
    m_parsing.assign(m_entries.size(), 0);
    std::vector<int32_t> objectStreams;
    int32_t catalog = 0;
    // Walking newest first makes the first catalog found the newest one.
    for (auto it = m_scanned.rbegin(); it != m_scanned.rend(); ++it) {
        const Entry &e = m_entries[static_cast<std::size_t>(it->number)];
        // Skips definitions that a later one of the same number replaced.
        if (e.offset != it->offset)
            continue; // an older definition
        try {
            // The object is parsed only to learn its type and then discarded, so nothing cached
            // here escapes the decryption set up later.
            TPDFObjectPtr object = ParseIndirect(it->offset, it->number, it->generation, true);
            auto *dict = dynamic_cast<TPDFDictionary *>(object.get());
            if (!dict)
                continue;
            const std::string type = dict->NameOf("Type");
            if (type == "XRef")
                MergeTrailer(*dict);
            else if (type == "ObjStm")
                objectStreams.push_back(it->number);
            else if (type == "Catalog" && !catalog)
                catalog = it->number;
        } catch (const EPDFError &) {
        }
    }
    // A trailer's Root that names no object found (objects renumbered) gives way to the catalog found.
    auto *root = dynamic_cast<TPDFReference *>(m_trailer->Find("Root"));
    // Root counts as found only when it names a plain object of the same generation.
    const bool rootFound = root && root->Number > 0 && static_cast<std::size_t>(root->Number) < m_entries.size() &&
                           m_entries[static_cast<std::size_t>(root->Number)].kind == Entry::Offset &&
                           m_entries[static_cast<std::size_t>(root->Number)].generation == root->Generation;
    if (!rootFound && catalog)
        m_trailer->Set(
            "Root", std::make_unique<TPDFReference>(catalog, m_entries[static_cast<std::size_t>(catalog)].generation));
    m_trailer->Set("Size", std::make_unique<TPDFInteger>(static_cast<int32_t>(m_size)));
    // Encryption is set up after the trailer is complete, so "Encrypt" and "ID" from any trailer
    // are used.
    SetupEncryption(m_password);
    // Objects inside object streams, where no plain object has their number.
    for (const int32_t number : objectStreams) {
        try {
            auto *stream =
                dynamic_cast<TPDFDictionary *>(Objects(number, m_entries[static_cast<std::size_t>(number)].generation));
            bool ok = false;
            const int64_t count = stream ? IntegerOf(ResolveHere(stream->Find("N")), ok) : 0;
            // Object streams without a usable "N" or without stream data are skipped.
            if (!ok || count <= 0 || stream->GetStreamState() == pssNone)
                continue;
            const std::string data = StreamData(*stream);
            TPDFLexer header(data);
            // Only the number of each pair is used; each pair needs at least two bytes, which
            // bounds the loop by data.size() / 2.
            for (int64_t i = 0; i < count && i < static_cast<int64_t>(data.size()) / 2; ++i) {
                TPDFToken n = header.Next();
                header.Next();
                if (n.Kind != TPDFTokenKind::Integer || n.Integer <= 0 ||
                    n.Integer > static_cast<int64_t>(m_data.size()))
                    break;
                Entry e;
                e.kind = Entry::InStream;
                e.offset = number;
                e.index = static_cast<int32_t>(i);
                // SetEntry keeps entries set earlier, so a plain object with the same number stays
                // in place.
                SetEntry(n.Integer, e);
            }
        } catch (const EPDFError &) {
        }
    }
    // Entries for stream members may have grown m_entries past the caches.
    if (m_objects.size() < m_entries.size()) {
        m_size = static_cast<int64_t>(m_entries.size());
        m_objects.resize(m_entries.size());
        m_parsing.resize(m_entries.size(), 0);
    }
    // A catalog that only an object stream holds.
    if (!m_trailer->Has("Root") || !dynamic_cast<TPDFDictionary *>(ResolveHere(m_trailer->Find("Root")))) {
        for (std::size_t n = 1; n < m_entries.size(); ++n) {
            if (m_entries[n].kind != Entry::InStream)
                continue;
            try {
                // Generation 0, the only generation Objects accepts for objects in a stream.
                auto *dict = dynamic_cast<TPDFDictionary *>(Objects(static_cast<int32_t>(n), 0));
                if (dict && dict->NameOf("Type") == "Catalog") {
                    m_trailer->Set("Root", std::make_unique<TPDFReference>(static_cast<int32_t>(n), 0));
                    break;
                }
            } catch (const EPDFError &) {
            }
        }
    }
    // A failure here goes to Open, which then reports the first error instead.
    ReadPageTree();
}

int64_t TPDFReader::FindStartXRef()
{
    // "%%EOF" at the end, after trailing white space; a little garbage after it is tolerated.
    std::size_t end = m_data.size();
    // "%%EOF" must end within the last 1024 bytes; for example in a 5000-byte file one starting at
    // 3900 fails, because 3905 < 3976.
    const std::size_t window = std::min<std::size_t>(m_data.size(), 1024);
    const std::size_t eof = m_data.rfind("%%EOF", end);
    if (eof == std::string::npos || eof + 5 < m_data.size() - window)
        fail("Trailer corrupt: %%EOF not found");
    // The number before "%%EOF", preceded by "startxref".
    std::size_t p = eof;
    while (p > 0 && PDFIsWhite(static_cast<unsigned char>(m_data[p - 1])))
        --p;
    std::size_t digitsEnd = p;
    while (p > 0 && m_data[p - 1] >= '0' && m_data[p - 1] <= '9')
        --p;
    // At most 15 digits, so std::stoll cannot overflow.
    if (p == digitsEnd || digitsEnd - p > 15)
        fail("Trailer corrupt 1");
    const int64_t offset = std::stoll(m_data.substr(p, digitsEnd - p));
    while (p > 0 && PDFIsWhite(static_cast<unsigned char>(m_data[p - 1])))
        --p;
    // Only white space may stand between "startxref" and the offset.
    if (p < 9 || m_data.compare(p - 9, 9, "startxref") != 0)
        fail("Trailer corrupt 1");
    return offset;
}

void TPDFReader::ReadXRefSection(int64_t offset, int depth)
{
    if (depth > kMaxSectionDepth || offset < 0 || offset >= static_cast<int64_t>(m_data.size()))
        fail("trailer Prev object not a valid value");
    // A section offset is read at most once in the whole file.
    if (!m_visitedSections.insert(offset).second)
        fail("trailer Prev object not a valid value"); // a Prev chain that loops
    TPDFLexer lexer(m_data, static_cast<std::size_t>(offset));
    TPDFToken t = lexer.Next();
    // A classic section starts with "xref"; a cross-reference stream starts with the integers of
    // "n g obj".
    if (t.Kind == TPDFTokenKind::Keyword && t.Text == "xref")
        ReadClassicXRef(lexer.Position(), depth);
    else if (t.Kind == TPDFTokenKind::Integer)
        ReadXRefStream(offset, true, depth);
    else
        fail("XREF corrupt: no cross-reference section at its offset");
}

// Object numbers are bounded by the file length plus one. Because the newest section is read first
// and only unset slots are filled, newer definitions win.
void TPDFReader::SetEntry(int64_t number, const Entry &entry)
{
    if (number < 0 || number >= static_cast<int64_t>(m_data.size()) + 1)
        fail("XREF corrupt: invalid size");
    if (number >= static_cast<int64_t>(m_entries.size()))
        m_entries.resize(static_cast<std::size_t>(number) + 1);
    Entry &slot = m_entries[static_cast<std::size_t>(number)];
    if (slot.kind == Entry::Unset) // newer sections are read first and win
        slot = entry;
}

// Copies the section's trailer keys, leaving out the ones that describe only this section. Keys
// already present are kept, so values from newer sections win.
void TPDFReader::MergeTrailer(const TPDFDictionary &section)
{
    for (int i = 0; i < section.Count(); ++i) {
        const std::string &key = section.Key(i);
        if (key == "Prev" || key == "XRefStm" || key == "W" || key == "Index" || key == "Filter" ||
            key == "DecodeParms" || key == "Length" || key == "Type")
            continue;
        if (!m_trailer->Has(key))
            m_trailer->Add(key, section.Value(i)->Clone(nullptr));
    }
}

// Reads subsections, each an integer pair "first count" followed by count entries "offset
// generation n|f", until "trailer". Then it reads the trailer dictionary, a hybrid file's XRefStm,
// and the Prev chain.
void TPDFReader::ReadClassicXRef(std::size_t position, int depth)
{
    TPDFLexer lexer(m_data, position);
    std::vector<std::pair<int64_t, Entry>> entries;
    for (;;) {
        TPDFToken t = lexer.Next();
        if (t.Kind == TPDFTokenKind::Keyword && t.Text == "trailer")
            break;
        TPDFToken count = lexer.Next();
        if (t.Kind != TPDFTokenKind::Integer || count.Kind != TPDFTokenKind::Integer)
            fail("XREF corrupt: invalid size");
        const int64_t remaining = static_cast<int64_t>(m_data.size() - lexer.Position());
        // A count is rejected when its entries could not fit into the remaining bytes at 18 bytes
        // per entry, which also bounds how much is allocated.
        if (t.Integer < 0 || count.Integer < 0 || count.Integer > remaining / 18 ||
            t.Integer + count.Integer > static_cast<int64_t>(m_data.size()))
            fail("XREF corrupt: invalid size");
        for (int64_t i = 0; i < count.Integer; ++i) {
            TPDFToken offset = lexer.Next();
            TPDFToken generation = lexer.Next();
            TPDFToken kind = lexer.Next();
            if (offset.Kind != TPDFTokenKind::Integer || generation.Kind != TPDFTokenKind::Integer)
                fail("XREF corrupt: invalid size");
            Entry e;
            // Generations are clamped to the range 0 to 65535.
            e.generation = static_cast<int32_t>(std::clamp<int64_t>(generation.Integer, 0, 65535));
            if (kind.Kind == TPDFTokenKind::Keyword && kind.Text == "n") {
                e.kind = Entry::Offset;
                e.offset = offset.Integer;
            } else if (kind.Kind == TPDFTokenKind::Keyword && kind.Text == "f") {
                e.kind = Entry::Free;
            } else {
                fail("XREF corrupt: invalid entry type");
            }
            // Entries are only collected here; they are applied after the XRefStm stream, so the
            // stream's entries take their slots first.
            entries.emplace_back(t.Integer + i, e);
        }
    }
    TPDFObjectParser parser(lexer);
    TPDFObjectPtr trailerObject = parser.Parse();
    auto *trailer = dynamic_cast<TPDFDictionary *>(trailerObject.get());
    if (!trailer)
        fail("Trailer corrupt: the trailer is not a dictionary");

    // In a hybrid file the cross-reference stream holds the objects that only newer readers see;
    // they take precedence over the entries the table marks free.
    if (TPDFObject *stm = trailer->Find("XRefStm")) {
        bool ok = false;
        const int64_t at = IntegerOf(stm, ok);
        if (!ok || at < 0 || at >= static_cast<int64_t>(m_data.size()))
            fail("trailer Prev object not a valid value");
        // A stream already read through another path is not read again.
        if (m_visitedSections.insert(at).second)
            ReadXRefStream(at, false, depth + 1);
    }
    // The table's own entries fill only the slots that the stream left unset.
    for (const auto &[number, entry] : entries)
        SetEntry(number, entry);
    MergeTrailer(*trailer);
    // Prev is followed after merging, so this trailer's keys win over older ones.
    FollowPrev(*trailer, depth);
}

// Prev may be an integer or a real with no fraction; either way it must be an offset inside the
// file.
void TPDFReader::FollowPrev(const TPDFDictionary &trailer, int depth)
{
    TPDFObject *prev = trailer.Find("Prev");
    if (!prev)
        return;
    auto *integer = dynamic_cast<TPDFInteger *>(prev);
    if (!integer) {
        auto *real = dynamic_cast<TPDFReal *>(prev);
        if (!real || real->Value != std::floor(real->Value))
            fail("trailer Prev object not an integer");
        ReadXRefSection(static_cast<int64_t>(real->Value), depth + 1);
        return;
    }
    if (integer->Value < 0 || integer->Value >= static_cast<int64_t>(m_data.size()))
        fail("trailer Prev object not a valid value");
    ReadXRefSection(integer->Value, depth + 1);
}

// Decodes a cross-reference stream with fields of 0 to 8 big-endian bytes each. For example, with
// W [1 2 1] the entry 01 00 0F 00 is type 1 (plain object) at offset 15, generation 0. When the
// first width is 0, each entry is type 1.
void TPDFReader::ReadXRefStream(int64_t offset, bool isPrimary, int depth)
{
    // No number is checked, because a cross-reference stream's number is not known yet.
    TPDFObjectPtr object = ParseIndirect(offset, 0, 0, false);
    auto *dict = dynamic_cast<TPDFDictionary *>(object.get());
    if (!dict || dict->GetStreamState() == pssNone || dict->NameOf("Type") != "XRef")
        fail("cross-reference stream damaged");
    auto *w = dict->FindAs<TPDFArray>("W");
    if (!w)
        fail("cross-reference stream without a W array");
    int widths[3] = {0, 0, 0};
    if (w->Count() < 3)
        fail("cross-reference stream with an invalid W array");
    for (int i = 0; i < 3; ++i) {
        auto *n = dynamic_cast<TPDFInteger *>(w->Item(i));
        if (!n || n->Value < 0 || n->Value > 8)
            fail("cross-reference stream with an invalid W array");
        widths[i] = n->Value;
    }
    const int entrySize = widths[0] + widths[1] + widths[2];
    if (entrySize == 0)
        fail("cross-reference stream with an invalid W array");
    bool ok = false;
    const int64_t size = IntegerOf(dict->Find("Size"), ok);
    if (!ok || size < 0 || size > static_cast<int64_t>(m_data.size()) + 1)
        fail("trailer doesn't contain a size or an invalid size");

    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (auto *index = dict->FindAs<TPDFArray>("Index")) {
        if (index->Count() % 2 != 0)
            fail("cross-reference stream with an invalid Index array");
        for (int i = 0; i < index->Count(); i += 2) {
            auto *first = dynamic_cast<TPDFInteger *>(index->Item(i));
            auto *count = dynamic_cast<TPDFInteger *>(index->Item(i + 1));
            if (!first || !count || first->Value < 0 || count->Value < 0)
                fail("cross-reference stream with an invalid Index array");
            ranges.emplace_back(first->Value, count->Value);
        }
    } else {
        // Without Index, the stream covers objects 0 to Size - 1.
        ranges.emplace_back(0, size);
    }

    std::string data;
    try {
        data = StreamData(*dict);
    } catch (const EPDFReaderError &) {
        throw;
    } catch (const std::exception &) {
        fail("cross-reference stream damaged");
    }
    std::size_t pos = 0;
    auto field = [&](int width) {
        int64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | static_cast<unsigned char>(data[pos++]);
        return v;
    };
    for (const auto &[first, count] : ranges) {
        // The count is checked before the multiplication so that it cannot overflow.
        if (count > static_cast<int64_t>(data.size()) / entrySize ||
            pos + static_cast<std::size_t>(count) * entrySize > data.size())
            fail("cross-reference stream damaged");
        for (int64_t i = 0; i < count; ++i) {
            const int64_t type = widths[0] ? field(widths[0]) : 1;
            const int64_t a = field(widths[1]);
            const int64_t b = field(widths[2]);
            Entry e;
            if (type == 0) {
                e.kind = Entry::Free;
            } else if (type == 1) {
                e.kind = Entry::Offset;
                e.offset = a;
                e.generation = static_cast<int32_t>(std::clamp<int64_t>(b, 0, 65535));
            } else if (type == 2) {
                e.kind = Entry::InStream;
                e.offset = a;
                // For type 2, a is the number of the object stream and b the index within it.
                e.index = static_cast<int32_t>(std::clamp<int64_t>(b, 0, INT32_MAX));
            } else {
                // The slot stays Unset, and Objects returns null for it.
                continue; // unknown types are references to null
            }
            SetEntry(first + i, e);
        }
    }
    // A stream reached through XRefStm adds no trailer keys, and it follows Prev only when it has
    // one.
    if (isPrimary)
        MergeTrailer(*dict);
    if (isPrimary || dict->Has("Prev"))
        FollowPrev(*dict, depth);
}

// When the trailer has an "Encrypt" entry, installs the decryption for the password and the first
// document identifier.
void TPDFReader::SetupEncryption(const std::string &password)
{
    TPDFObject *encrypt = m_trailer->Find("Encrypt");
    if (!encrypt || dynamic_cast<TPDFNull *>(encrypt))
        return;
    if (auto *ref = dynamic_cast<TPDFReference *>(encrypt))
        m_encryptNumber = ref->Number;
    auto *dict = dynamic_cast<TPDFDictionary *>(ResolveHere(encrypt));
    if (!dict)
        fail("The document is encrypted with a method that is not supported");
    std::string firstID;
    if (auto *ids = dynamic_cast<TPDFArray *>(ResolveHere(m_trailer->Find("ID"))))
        if (auto *s = dynamic_cast<TPDFString *>(ResolveHere(ids->Item(0))))
            firstID = s->Value;
    m_crypto = TPDFCrypto::CreateFromDictionary(*dict, firstID, this, password);
}

// ---------------------------------------------------------------------------------------------
// Objects

int64_t TPDFReader::IntegerOf(TPDFObject *object, bool &ok)
{
    ok = false;
    if (auto *i = dynamic_cast<TPDFInteger *>(object)) {
        ok = true;
        return i->Value;
    }
    if (auto *r = dynamic_cast<TPDFReal *>(object)) {
        // Reals count only when they are whole and below 9e15, where a double still holds every
        // integer exactly.
        if (std::fabs(r->Value) < 9e15L && r->Value == std::floor(r->Value)) {
            ok = true;
            return static_cast<int64_t>(r->Value);
        }
    }
    return 0;
}

// Follows reference chains, since an indirect object may itself hold a reference, for at most 32
// hops.
TPDFObject *TPDFReader::ResolveHere(TPDFObject *object)
{
    for (int hop = 0; hop < 32; ++hop) {
        auto *ref = dynamic_cast<TPDFReference *>(object);
        if (!ref)
            return object;
        object = Objects(ref->Number, ref->Generation);
    }
    fail("PDF reference chain too long");
}

// Counts the entries that hold an object, plain or in a stream; ObjectNumber uses the same order,
// by ascending number.
int TPDFReader::ObjectCount() const
{
    int count = 0;
    for (const Entry &e : m_entries)
        if (e.kind == Entry::Offset || e.kind == Entry::InStream)
            ++count;
    return count;
}

// Each call counts entries from the start, so a walk over every index takes quadratic time.
void TPDFReader::ObjectNumber(int index, int32_t &number, int32_t &generation)
{
    int seen = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        if (e.kind != Entry::Offset && e.kind != Entry::InStream)
            continue;
        if (seen++ == index) {
            number = static_cast<int32_t>(i);
            generation = e.kind == Entry::Offset ? e.generation : 0;
            return;
        }
    }
    fail("The document has no object at position " + std::to_string(index));
}

// Finds only objects already cached, and compares them by address.
bool TPDFReader::NumberOf(const TPDFObject *object, int32_t &number, int32_t &generation)
{
    for (std::size_t i = 0; i < m_objects.size(); ++i)
        if (m_objects[i].get() == object && object) {
            number = static_cast<int32_t>(i);
            generation = m_entries[i].kind == Entry::Offset ? m_entries[i].generation : 0;
            return true;
        }
    return false;
}

// Returns the cached object or loads it: a plain object is parsed at its offset (or where a scan
// finds it) and decrypted, while an object-stream member comes from parsing the whole stream.
// m_parsing is set during the load and reset on every exit, so a load that reaches the same object
// again fails as a cycle instead of recursing.
TPDFObject *TPDFReader::Objects(int32_t number, int32_t generation)
{
    if (number < 0 || static_cast<std::size_t>(number) >= m_entries.size())
        fail(formatUnknown(number, generation));
    // SetEntry can grow m_entries while a section is read, for example when a stream Length refers
    // to an object.
    if (m_objects.size() < m_entries.size()) { // asked while the cross-references are still read
        m_objects.resize(m_entries.size());
        m_parsing.resize(m_entries.size(), 0);
    }
    const std::size_t n = static_cast<std::size_t>(number);
    if (m_objects[n])
        return m_objects[n].get();
    const Entry e = m_entries[n];
    if (e.kind == Entry::Unset || e.kind == Entry::Free)
        return &m_null; // a reference to a free object is null
    if (m_parsing[n])
        fail("Reference cycle at object " + std::to_string(number));
    m_parsing[n] = 1;
    try {
        if (e.kind == Entry::Offset) {
            // A plain object must be asked for by the generation the table gives.
            if (generation != e.generation)
                fail("xref table reference corrupt 2: object " + std::to_string(number) + " " +
                     std::to_string(generation) + " asked for, the table has generation " +
                     std::to_string(e.generation));
            TPDFObjectPtr object;
            try {
                object = ParseIndirect(e.offset, number, generation, true);
            } catch (const EPDFReaderError &) {
                // An offset that does not hold its object (a file edited without its table): the
                // object is taken from where a scan of the file finds it.
                if (!m_scannedOnce) {
                    // The scan is done once and reused by later lookups.
                    m_scanned = ScanObjects();
                    m_scannedOnce = true;
                }
                auto found = std::find_if(m_scanned.rbegin(), m_scanned.rend(), [&](const Found &f) {
                    return f.number == number && f.generation == generation;
                });
                // The error goes on when the scan knows no other place for the object.
                if (found == m_scanned.rend() || found->offset == e.offset)
                    throw;
                object = ParseIndirect(found->offset, number, generation, true);
            }
            auto *dict = dynamic_cast<TPDFDictionary *>(object.get());
            const bool isXRef = dict && dict->NameOf("Type") == "XRef";
            // The encryption dictionary and XRef streams stay as they are; objects from object
            // streams never reach this step.
            if (m_crypto && number != m_encryptNumber && !isXRef)
                object->Decrypt(number, generation, *m_crypto);
            m_objects[n] = std::move(object);
        } else {
            if (generation != 0)
                fail(formatUnknown(number, generation));
            // The container must be a plain object, since object streams cannot nest.
            if (e.offset < 0 || e.offset >= static_cast<int64_t>(m_entries.size()) ||
                m_entries[static_cast<std::size_t>(e.offset)].kind != Entry::Offset)
                fail(formatUnknown(number, generation));
            ParseObjectStream(static_cast<int32_t>(e.offset));
            // The stream did not hold this object, or holds it at a place that its entry does not
            // match.
            if (!m_objects[n])
                fail(formatUnknown(number, generation));
        }
    } catch (...) {
        // The mark is cleared on failure too, so a later request for the object is not reported as
        // a cycle.
        m_parsing[n] = 0;
        throw;
    }
    m_parsing[n] = 0;
    return m_objects[n].get();
}

// Parses "n g obj" and its value at offset, and with check set demands the expected number and
// generation. A dictionary followed by "stream" gets its encoded data attached.
TPDFObjectPtr TPDFReader::ParseIndirect(int64_t offset, int32_t number, int32_t generation, bool check)
{
    // The message names the object and where it was looked for.
    auto corrupt = [&](int which) {
        char text[160];
        if (check)
            std::snprintf(text, sizeof text, "xref table reference corrupt %d: object %d %d is not at offset %lld",
                          which, number, generation, static_cast<long long>(offset));
        else
            std::snprintf(text, sizeof text, "xref table reference corrupt %d: no object at offset %lld", which,
                          static_cast<long long>(offset));
        fail(text);
    };
    if (offset < 0 || offset >= static_cast<int64_t>(m_data.size()))
        corrupt(1);
    TPDFLexer lexer(m_data, static_cast<std::size_t>(offset));
    TPDFToken n = lexer.Next();
    TPDFToken g = lexer.Next();
    TPDFToken obj = lexer.Next();
    // Error 1 means the wrong or missing number, error 2 the wrong generation, the missing "obj"
    // keyword or a missing value.
    if (n.Kind != TPDFTokenKind::Integer || (check && n.Integer != number))
        corrupt(1);
    if (g.Kind != TPDFTokenKind::Integer || (check && g.Integer != generation) || obj.Kind != TPDFTokenKind::Keyword ||
        obj.Text != "obj")
        corrupt(2);
    TPDFObjectParser parser(lexer);
    TPDFObjectPtr object;
    try {
        object = parser.Parse();
    } catch (const EPDFSyntaxError &e) {
        fail(std::string(e.what()) + " in object " + std::to_string(n.Integer));
    }
    if (!object)
        corrupt(2);
    if (auto *dict = dynamic_cast<TPDFDictionary *>(object.get())) {
        TPDFToken next = lexer.Peek();
        if (next.Kind == TPDFTokenKind::Keyword && next.Text == "stream") {
            lexer.Next();
            ReadStreamData(*dict, lexer.Position());
        }
    }
    return object;
}

// Data starts after CR, LF or CR LF. The "Length" is trusted only if "endstream" follows it after
// white space; otherwise the data runs to the next "endstream", with one end of line before it
// trimmed off. For example "stream\r\nABC\r\nendstream" with a wrong Length still yields "ABC".
void TPDFReader::ReadStreamData(TPDFDictionary &dictionary, std::size_t position)
{
    // The data starts after the end of line that follows "stream".
    if (position < m_data.size() && m_data[position] == '\r')
        ++position;
    if (position < m_data.size() && m_data[position] == '\n')
        ++position;
    bool ok = false;
    int64_t length = 0;
    try {
        length = IntegerOf(ResolveHere(dictionary.Find("Length")), ok);
    } catch (const EPDFReaderError &) {
        // Resolving Length may go through Objects, and reaching the stream itself there fails as a
        // cycle.
        ok = false; // a Length that cannot be read (for example one that refers to its own stream)
    }
    auto endstreamAt = [&](std::size_t at) {
        while (at < m_data.size() && PDFIsWhite(static_cast<unsigned char>(m_data[at])))
            ++at;
        return m_data.compare(at, 9, "endstream") == 0;
    };
    if (!ok || length < 0 || static_cast<std::size_t>(length) > m_data.size() - position ||
        !endstreamAt(position + static_cast<std::size_t>(length))) {
        // A wrong "Length" is common in files of careless producers: fall back to the keyword.
        std::size_t end = m_data.find("endstream", position);
        // A file cut short keeps what its last stream holds.
        if (end == std::string::npos && !m_damage.empty())
            end = m_data.size();
        if (end == std::string::npos)
            fail("EatStream size incorrect");
        std::size_t stop = end;
        if (stop > position && m_data[stop - 1] == '\n')
            --stop;
        if (stop > position && m_data[stop - 1] == '\r')
            --stop;
        length = static_cast<int64_t>(stop - position);
    }
    // The data is kept encoded; StreamData decodes it on request.
    dictionary.SetStreamData(m_data.substr(position, static_cast<std::size_t>(length)), pssEncoded);
}

// Parses every member of an object stream into the cache. The header lists "number offset" pairs,
// with offsets counted from First; for example with First 20 and the header "7 0 8 15", object 7
// starts at 20 and object 8 at 35.
void TPDFReader::ParseObjectStream(int32_t streamNumber)
{
    TPDFObject *object = Objects(streamNumber, m_entries[static_cast<std::size_t>(streamNumber)].generation);
    auto *stream = dynamic_cast<TPDFDictionary *>(object);
    if (!stream || stream->GetStreamState() == pssNone || stream->NameOf("Type") != "ObjStm")
        fail("Object stream " + std::to_string(streamNumber) + " is corrupt");
    bool ok1 = false, ok2 = false;
    const int64_t count = IntegerOf(ResolveHere(stream->Find("N")), ok1);
    const int64_t first = IntegerOf(ResolveHere(stream->Find("First")), ok2);
    const std::string data = StreamData(*stream);
    // N may not exceed half the data size, which bounds the size of index.
    if (!ok1 || !ok2 || count < 0 || first < 0 || count > static_cast<int64_t>(data.size()) / 2 ||
        first > static_cast<int64_t>(data.size()))
        fail("Object stream " + std::to_string(streamNumber) + " is corrupt");
    ++m_objectStreamsParsed;

    TPDFLexer header(data);
    std::vector<std::pair<int64_t, int64_t>> index;
    for (int64_t i = 0; i < count; ++i) {
        TPDFToken number = header.Next();
        TPDFToken offset = header.Next();
        if (number.Kind != TPDFTokenKind::Integer || offset.Kind != TPDFTokenKind::Integer || offset.Integer < 0 ||
            first + offset.Integer > static_cast<int64_t>(data.size()))
            fail("Object stream " + std::to_string(streamNumber) + " is corrupt");
        index.emplace_back(number.Integer, offset.Integer);
    }
    for (int64_t i = 0; i < count; ++i) {
        const int64_t number = index[static_cast<std::size_t>(i)].first;
        if (number <= 0 || number >= static_cast<int64_t>(m_entries.size()))
            continue;
        const Entry &e = m_entries[static_cast<std::size_t>(number)];
        // Only objects that the cross-reference data places here are taken (a newer revision may
        // have replaced the others).
        if (e.kind != Entry::InStream || e.offset != streamNumber || m_objects[static_cast<std::size_t>(number)])
            continue;
        TPDFLexer lexer(data, static_cast<std::size_t>(first + index[static_cast<std::size_t>(i)].second));
        TPDFObjectParser parser(lexer);
        TPDFObjectPtr value;
        try {
            value = parser.Parse();
        } catch (const EPDFSyntaxError &err) {
            fail(std::string(err.what()) + " in object " + std::to_string(number));
        }
        if (!value)
            fail("Object stream " + std::to_string(streamNumber) + " is corrupt");
        m_objects[static_cast<std::size_t>(number)] = std::move(value);
    }
}

// Plain data is returned as it is. With stopBeforeImageFilter, a final DCT, JPX or JBIG2 filter is
// left undone and *imageFilter receives its name, so the caller can hand image data to a matching
// decoder.
std::string TPDFReader::StreamData(const TPDFDictionary &stream, bool stopBeforeImageFilter, std::string *imageFilter)
{
    if (stream.GetStreamState() == pssNone)
        throw EPDFReaderError("No stream present.");
    if (stream.GetStreamState() == pssPlain)
        return stream.StreamData;
    const std::vector<TPDFFilterStep> steps =
        PDFFilterChain(stream, [this](TPDFObject *object) { return ResolveHere(object); });
    std::size_t count = steps.size();
    if (stopBeforeImageFilter && count > 0 &&
        (steps.back().Name == "DCTDecode" || steps.back().Name == "JPXDecode" || steps.back().Name == "JBIG2Decode")) {
        --count;
        if (imageFilter)
            *imageFilter = steps.back().Name;
    }
    // Streams cut short are common in files from elsewhere: show what they hold.
    return PDFDecodeChain(steps, stream.StreamData, TPDFTruncatedData::KeepDecoded, count);
}

// ---------------------------------------------------------------------------------------------
// Pages

namespace {

// Accepts four finite numbers in either corner order; for example [612 792 0 0] becomes left 0,
// bottom 0, right 612, top 792.
bool readRect(TPDFCollection &doc, TPDFObject *object, TPDFRect &rect)
{
    auto *array = doc.ResolveAs<TPDFArray>(object);
    if (!array || array->Count() < 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        auto *n = doc.ResolveAs<TPDFNumeric>(array->Item(i));
        if (!n || !std::isfinite(static_cast<double>(n->AsFloat())))
            return false;
        v[i] = static_cast<double>(n->AsFloat());
    }
    rect.Left = std::min(v[0], v[2]);
    rect.Right = std::max(v[0], v[2]);
    rect.Bottom = std::min(v[1], v[3]);
    rect.Top = std::max(v[1], v[3]);
    return true;
}

} // namespace

// Fills m_pages by walking the tree from the catalog's Pages. A missing catalog Type is accepted,
// but the page tree root must have Type Pages.
void TPDFReader::ReadPageTree()
{
    auto *root = dynamic_cast<TPDFDictionary *>(ResolveHere(m_trailer->Find("Root")));
    if (!root || (root->Has("Type") && root->NameOf("Type") != "Catalog"))
        fail("Invalid dictionary type in page tree");
    auto *pagesRef = dynamic_cast<TPDFReference *>(root->Find("Pages"));
    auto *pages = dynamic_cast<TPDFDictionary *>(ResolveHere(root->Find("Pages")));
    if (!pages || pages->NameOf("Type") != "Pages")
        fail("Invalid dictionary type in page tree");
    bool ok = false;
    const int64_t count = IntegerOf(ResolveHere(pages->Find("Count")), ok);
    // Count may not exceed the entry count, which bounds the reserve.
    if (!ok || count < 0 || count > static_cast<int64_t>(m_entries.size()))
        fail("Page count is invalid");
    m_pages.reserve(static_cast<std::size_t>(count));
    PageInfo inherited;
    // Starting attributes for inheritance; nodes replace them as the walk goes down.
    inherited.mediaBox = {0, 0, 612, 792}; // US Letter when a file names no box at all
    std::set<const TPDFObject *> visited;
    WalkPages(pages, 0, inherited, visited, pagesRef ? pagesRef->Number : 0);
    // Fewer pages than Count are accepted; more are not.
    if (static_cast<int64_t>(m_pages.size()) > count)
        fail("Too many pages");
}

// Visits a node with the attributes inherited from its ancestors, which it may override; leaves
// are added to m_pages in document order. The visited set makes a node reached twice fail instead
// of recursing.
void TPDFReader::WalkPages(TPDFDictionary *node, int depth, const PageInfo &inherited,
                           std::set<const TPDFObject *> &visited, int32_t number)
{
    if (depth > kMaxPageTreeDepth || !visited.insert(node).second)
        fail("Invalid dictionary type in page tree");
    PageInfo info = inherited;
    TPDFRect rect;
    // An empty box ([0 0 0 0] is seen in the wild) means US Letter, as other readers take it.
    if (readRect(*this, node->Find("MediaBox"), rect))
        info.mediaBox = rect.Width() > 0 && rect.Height() > 0 ? rect : TPDFRect{0, 0, 612, 792};
    if (readRect(*this, node->Find("CropBox"), rect)) {
        info.cropBox = rect;
        info.hasCropBox = true;
    }
    bool ok = false;
    const int64_t rotate = IntegerOf(ResolveHere(node->Find("Rotate")), ok);
    if (ok)
        info.rotation = static_cast<int>(((rotate % 360) + 360) % 360 / 90 * 90);
    if (auto *res = dynamic_cast<TPDFDictionary *>(ResolveHere(node->Find("Resources"))))
        info.resources = res;

    std::string type = node->NameOf("Type");
    // A node without Type is a Pages node when it has Kids and a page otherwise.
    if (type.empty())
        type = node->Has("Kids") ? "Pages" : "Page";
    if (type == "Page") {
        // There cannot be more pages than object entries, which also bounds m_pages.
        if (m_pages.size() >= m_entries.size())
            fail("Too many pages");
        info.dictionary = node;
        info.number = number;
        m_pages.push_back(info);
        return;
    }
    if (type != "Pages")
        fail("Invalid dictionary type in page tree");
    auto *kids = dynamic_cast<TPDFArray *>(ResolveHere(node->Find("Kids")));
    if (!kids)
        return;
    for (int i = 0; i < kids->Count(); ++i) {
        auto *ref = dynamic_cast<TPDFReference *>(kids->Item(i));
        // A kid stored directly rather than by reference gets number 0, which PageOfObject never
        // matches.
        auto *kid = dynamic_cast<TPDFDictionary *>(ResolveHere(kids->Item(i)));
        if (!kid)
            fail("Invalid dictionary type in page tree");
        WalkPages(kid, depth + 1, info, visited, ref ? ref->Number : 0);
    }
}

// The message counts pages from 1.
TPDFDictionary *TPDFReader::Page(int page) const
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        throw EPDFReaderError("Page number out of range: " + std::to_string(page + 1));
    return m_pages[static_cast<std::size_t>(page)].dictionary;
}

TPDFRect TPDFReader::MediaBox(int page) const
{
    // Called only for its range check.
    Page(page);
    return m_pages[static_cast<std::size_t>(page)].mediaBox;
}

// Returns the intersection of the crop and media boxes, or the media box when there is no crop box
// or the two do not overlap.
TPDFRect TPDFReader::PageBox(int page) const
{
    Page(page);
    const PageInfo &info = m_pages[static_cast<std::size_t>(page)];
    if (!info.hasCropBox)
        return info.mediaBox;
    TPDFRect r;
    r.Left = std::max(info.cropBox.Left, info.mediaBox.Left);
    r.Bottom = std::max(info.cropBox.Bottom, info.mediaBox.Bottom);
    r.Right = std::min(info.cropBox.Right, info.mediaBox.Right);
    r.Top = std::min(info.cropBox.Top, info.mediaBox.Top);
    if (r.Right <= r.Left || r.Top <= r.Bottom)
        return info.mediaBox;
    return r;
}

int TPDFReader::PageRotation(int page) const
{
    Page(page);
    return m_pages[static_cast<std::size_t>(page)].rotation;
}

TPDFDictionary *TPDFReader::PageResources(int page) const
{
    Page(page);
    return m_pages[static_cast<std::size_t>(page)].resources;
}

// Returns 0 for pages out of range and for pages not stored by reference.
int32_t TPDFReader::PageObject(int page)
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        return 0;
    return m_pages[static_cast<std::size_t>(page)].number;
}

// Linear search; number 0 never matches, because direct page dictionaries carry it.
int TPDFReader::PageOfObject(int32_t number)
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].number == number && number > 0)
            return static_cast<int>(i);
    return -1;
}
