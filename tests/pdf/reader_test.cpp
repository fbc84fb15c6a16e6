// TPDFReader: cross-reference forms, lazy objects, object streams, page tree, encryption and the
// messages for broken files. Small files are built here byte by byte; qpdf (a different producer)
// makes object-stream and encrypted variants when it is installed.
#include "pdf/PDFCrypto.h"
#include "pdf/PDFReader.h"

#include "pdf/PDFLexer.h"
#include "pdf/PDFObjects.h"
#include "pdf/PDFStreams.h"
#include "../support/TempFolder.h"
#include "../support/ThrowMessage.h"
#include "reader_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// Catalog, page tree and pages shared by many cases.
PdfBuilder simpleDocument(int pages = 2, const std::string &pageExtra = "")
{
    // Objects 1 (catalog), 2 (page tree, with a MediaBox every page inherits) and 3 onward, one
    // page each titled "Page n" counting from 1; pages = 2 gives Kids "3 0 R 4 0 R " and Count 2.
    // pageExtra goes into every page dictionary, and the builder is returned unfinished so callers
    // can add objects before Finish.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>");
    for (int i = 0; i < pages; ++i)
        b.Object(3 + i,
                 "<< /Type /Page /Parent 2 0 R " + pageExtra + " /Title (Page " + std::to_string(i + 1) + ") >>");
    return b;
}

// The message of the error opening the document and its pages gives; "" when they open.
std::string errorOf(const std::string &bytes)
{
    // Opening alone is not enough: each Page(p) call lets faults inside the page tree surface too.
    const std::string message = ThrowMessage([&] {
        TPDFReader reader(bytes);
        for (int p = 0; p < reader.PageCount(); ++p)
            reader.Page(p);
    });
    // ThrowMessage reports "(no exception)" when the call returns normally; that becomes "".
    return message == "(no exception)" ? "" : message;
}

// The fault that made the reader scan the file for its objects, when it then opened ("" when it
// opened as it was, "(refused)" when it did not open).
std::string damageOf(const std::string &bytes)
{
    try {
        TPDFReader reader(bytes);
        for (int p = 0; p < reader.PageCount(); ++p)
            reader.Page(p);
        return reader.Damage();
    } catch (const std::exception &) {
        // Any std::exception, the reader's own or another, counts as refused.
        return "(refused)";
    }
}

std::string pageTitle(TPDFReader &reader, int page)
{
    // Returns "" when FindAs finds no Title string on the page.
    auto *title = reader.Page(page)->FindAs<TPDFString>("Title");
    return title ? title->Value : "";
}

bool haveTool(const char *tool)
{
    // Asks the shell whether the tool is on the path; exit status 0 means found, and all output is
    // discarded.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary mode, so stream bytes come back untouched.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ReaderOpen, ClassicTableWithPagesAndSave)
{
    // Three pages give objects 1 to 5: catalog, tree, and pages 3, 4 and 5.
    const std::string bytes = simpleDocument(3).Finish();
    TPDFReader reader(bytes);
    // PdfBuilder's default header is version 1.4, hence minor version 4.
    EXPECT_EQ(reader.MinorVersion(), 4);
    ASSERT_EQ(reader.PageCount(), 3);
    EXPECT_EQ(pageTitle(reader, 2), "Page 3");
    // Index 1 is the second page, object 4; PageOfObject goes the other way, with -1 for an object
    // that is not a page, such as the tree.
    EXPECT_EQ(reader.PageObject(1), 4);
    EXPECT_EQ(reader.PageOfObject(5), 2);
    EXPECT_EQ(reader.PageOfObject(2), -1);
    // Five in-use objects; the table's free head, entry 0, is not in the count.
    EXPECT_EQ(reader.ObjectCount(), 5);
    int32_t n = 0, g = -1;
    // NumberOf maps a loaded object back to the number and generation it was read under.
    EXPECT_TRUE(reader.NumberOf(reader.Page(0), n, g));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(g, 0);
    std::string saved;
    reader.SaveToStream(saved);
    EXPECT_EQ(saved, bytes); // exactly the bytes loaded
    EXPECT_FALSE(reader.Encrypted());
}

TEST(ReaderOpen, HeaderAndTrailerFaults)
{
    const std::string good = simpleDocument(1).Finish();
    // Start of the tail "startxref\n<offset>\n%%EOF\n", which the damaged cases below rebuild.
    const std::size_t startxref = good.rfind("startxref");
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The first is shorter than the reader accepts; the other two keep the file's length but
    // replace its first six bytes "%PDF-1", once with another format's signature and once with a
    // major version other than 1 or 2.
    const Case cases[] = {
        {"%PDF-1.4\n%%EOF 123456", "File too short"}, // 22 bytes
        {"GIF89a" + good.substr(6), "Not a PDF file: the header \"%PDF-1.\" or \"%PDF-2.\" is missing"},
        {"%PDF-3" + good.substr(6), "Not a PDF file: the header \"%PDF-1.\" or \"%PDF-2.\" is missing"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(c.bytes), c.message) << c.bytes.substr(0, 40);
    // A damaged end of file is found and the objects are read by scanning the file.
    const Case damaged[] = {
        {good.substr(0, startxref) + "startxref\n\n%%EOF\n", "Trailer corrupt 1"},
        {good.substr(0, startxref) + "startref\n17\n%%EOF\n", "Trailer corrupt 1"},
        {good.substr(0, good.size() - 7), "Trailer corrupt: %%EOF not found"},
    };
    // Offset missing, keyword misspelled, and the last 7 bytes cut, which removes "%%EOF\n" and
    // the newline before it; each file is opened by scanning and its fault appears in Damage().
    for (const auto &c : damaged)
        EXPECT_EQ(damageOf(c.bytes), c.message) << c.bytes.substr(0, 40);
}

TEST(ReaderOpen, CrossReferenceFaults)
{
    const std::string good = simpleDocument(1).Finish();
    // Copies good and replaces the first occurrence of from; a missing pattern is reported by the
    // EXPECT_NE.
    auto replace = [&](const std::string &from, const std::string &to) {
        std::string s = good;
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    struct Case {
        std::string bytes;
        std::string message;
    };
    // Faults of the cross-reference data are found, and the file is then opened from its objects
    // as a scan finds them.
    const Case damaged[] = {
        {replace("00000 n \n", "00000 x \n"), "XREF corrupt: invalid entry type"},
        {replace("1 3\n", "1 99999\n"), "XREF corrupt: invalid size"},
        {replace("/Size 4", "/Size -4"), "trailer doesn't contain a size or an invalid size"},
        {replace("/Size 4", "/Sise 4"), "trailer doesn't contain a size or an invalid size"},
        {replace("/Root 1 0 R", "/Root 1 0 R /Prev (abc)"), "trailer Prev object not an integer"},
        {replace("/Root 1 0 R", "/Root 1 0 R /Prev 99999999"), "trailer Prev object not a valid value"},
        {replace("1 0 obj", "1 3 obj"),
         "xref table reference corrupt 2: object 1 0 is not at offset " + std::to_string(good.find("1 0 obj"))},
        {replace("1 0 obj", "7 0 obj"),
         "xref table reference corrupt 1: object 1 0 is not at offset " + std::to_string(good.find("1 0 obj"))},
    };
    // In order: the first in-use entry, object 1's, gets type x; subsection "1 3" claims 99999
    // entries; /Size is negative or misspelled; /Prev is a string or far past the end; and object
    // 1 sits at its listed offset with generation 3 (corrupt 2) or number 7 (corrupt 1), the
    // message ending with the offset the table gives for object 1.
    for (const auto &c : damaged)
        EXPECT_EQ(damageOf(c.bytes), c.message) << c.message;
    // Faults of the objects themselves stay faults.
    const Case cases[] = {
        {replace("/Count 1", "/Count -1"), "Page count is invalid"},
        {replace("/Count 1", "/Count 0"), "Too many pages"},
        {replace("/Type /Page ", "/Type /Font "), "Invalid dictionary type in page tree"},
    };
    // Count -1, Count 0 beside one kid, and a kid typed /Font are refused, not repaired.
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(c.bytes), c.message) << c.message;

    // A Prev chain that points back at itself is detected.
    std::string loop = good;
    const std::size_t xref = good.find("xref\n");
    // 11 is the length of "/Root 1 0 R"; /Prev now holds the table's own offset, so following it
    // leads back to the same table, reported like an out-of-range Prev.
    loop.replace(loop.find("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + std::to_string(xref));
    EXPECT_EQ(damageOf(loop), "trailer Prev object not a valid value");
}

TEST(ReaderRepair, DamagedFilesOpenFromTheirObjects)
{
    // Two pages with content; each damage below is one that other readers open.
    PdfBuilder b = simpleDocument(2, "/Contents 5 0 R");
    // Length 8 covers "0 0 m S" and one newline; the newline before endstream is outside it.
    b.Object(5, "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream");
    // Offset just after object 5, where Finish starts the table.
    const std::size_t objectsEnd = b.Offset();
    const std::string good = b.Finish();
    // Takes its string by value and returns it unchanged when from is missing, so a failed lookup
    // spoils only that case.
    auto replaced = [&](std::string s, const std::string &from, const std::string &to) {
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const std::size_t trailer = good.find("trailer");
    // Two past the first ">>" after the trailer keyword, which ends the trailer dictionary since
    // it holds no nested dictionary.
    const std::size_t trailerEnd = good.find(">>", trailer) + 2;
    struct Case {
        const char *what;
        std::string bytes;
        bool damaged;
    };
    const Case cases[] = {
        {"cut after the last object", good.substr(0, objectsEnd), true},
        {"cut inside the cross-reference table", good.substr(0, objectsEnd + 40), true},
        {"cut inside the last stream", good.substr(0, good.find("0 0 m S") + 7), true},
        {"offsets shifted by a comment", replaced(good, "%PDF-1.4\n", "%PDF-1.4\n% inserted later\n"), true},
        {"trailer removed", good.substr(0, trailer) + good.substr(trailerEnd), true},
        {"catalog renumbered", replaced(good, "1 0 obj", "9 0 obj"), true},
        {"catalog with another generation", replaced(good, "1 0 obj", "1 2 obj"), true},
        {"PDF 2.0 header", replaced(good, "%PDF-1.4", "%PDF-2.0"), false},
    };
    // Cases: no table at all; a table cut 40 bytes in; a stream cut after 7 of its 8 bytes; every
    // offset shifted by a 17-byte comment; no trailer and so no Root; the catalog at its offset
    // but renumbered 9 or given generation 2. A 2.0 header alone is not damage.
    for (const auto &c : cases) {
        std::unique_ptr<TPDFReader> reader;
        // The constructor must not throw; the reader lives in a unique_ptr because it is built
        // inside the assertion.
        ASSERT_NO_THROW(reader = std::make_unique<TPDFReader>(c.bytes)) << c.what;
        EXPECT_EQ(!reader->Damage().empty(), c.damaged) << c.what << ": " << reader->Damage();
        ASSERT_EQ(reader->PageCount(), 2) << c.what;
        EXPECT_EQ(pageTitle(*reader, 1), "Page 2") << c.what;
        // ResolveAs follows the Contents reference to object 5.
        auto *content = reader->ResolveAs<TPDFDictionary>(reader->Page(0)->Find("Contents"));
        ASSERT_NE(content, nullptr) << c.what;
        // Only 7 bytes are compared because the cut case has exactly those 7 left.
        EXPECT_EQ(reader->StreamData(*content).substr(0, 7), "0 0 m S") << c.what;
    }
    EXPECT_EQ(TPDFReader(replaced(good, "%PDF-1.4", "%PDF-2.0")).MajorVersion(), 2);

    // One object's offset wrong in an otherwise sound table: that object is found where it is.
    const std::size_t five = good.find("5 0 obj");
    char entry[24];
    // The same text Finish wrote for object 5's entry, minus the trailing space.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n", five);
    // 17 lies inside the catalog's first line, just past the 15-byte header, far from object 5.
    const std::string shifted = replaced(good, entry, "0000000017 00000 n");
    TPDFReader reader(shifted);
    // One misplaced object is found without the whole-file scan, so Damage() stays empty.
    EXPECT_EQ(reader.Damage(), "");
    auto *content = reader.ResolveAs<TPDFDictionary>(reader.Page(1)->Find("Contents"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(reader.StreamData(*content).substr(0, 7), "0 0 m S");
}

TEST(ReaderObjects, UnknownNumbersFreeEntriesAndCycles)
{
    PdfBuilder b = simpleDocument(1);
    // 4 and 5 refer to each other; the Length of 6 refers to object 6 itself.
    b.Object(4, "5 0 R");
    b.Object(5, "4 0 R");
    b.Object(6, "<< /Length 6 0 R >>\nstream\nabc\nendstream");
    TPDFReader reader(b.Finish());
    try {
        // Object 50 is in no table.
        reader.Objects(50, 0);
        ADD_FAILURE();
    } catch (const EPDFReaderError &e) {
        EXPECT_STREQ(e.what(), "Unknown object/generation number: 50 0");
    }
    EXPECT_NE(dynamic_cast<TPDFNull *>(reader.Objects(0, 65535)), nullptr); // the free head is null
    EXPECT_THROW(reader.Resolve(reader.Objects(4, 0)), std::runtime_error); // 4 -> 5 -> 4 ...
    // A stream whose Length refers to itself: the cycle is caught and the keyword used instead.
    auto *stream = dynamic_cast<TPDFDictionary *>(reader.Objects(6, 0));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->StreamData, "abc");
}

TEST(ReaderObjects, StreamsUseLengthAndDecodeFilters)
{
    PdfBuilder b = simpleDocument(1);
    // The text holds the word endstream, which the decoded data must keep.
    const std::string deflated = TPDFSCFlate::Deflate("BT /F1 12 Tf (endstream inside) Tj ET");
    // Length is indirect, object 7, set to the exact deflated size; Filter is a one-element array.
    b.Object(4, "<< /Length 7 0 R /Filter [/FlateDecode] >>\nstream\n" + deflated + "\nendstream");
    b.Object(7, std::to_string(deflated.size()));
    // Length 11 is ten hex digits plus the closing >. With objects 1 to 4, 7 and 8, Finish writes
    // subsections "1 4" and "7 2" and /Size 9.
    b.Object(8, "<< /Length 11 /Filter /ASCIIHexDecode >>\nstream\n48656C6C6F>\nendstream");
    TPDFReader reader(b.Finish());
    auto *stream = dynamic_cast<TPDFDictionary *>(reader.Objects(4, 0));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(reader.StreamData(*stream), "BT /F1 12 Tf (endstream inside) Tj ET");
    EXPECT_EQ(reader.StreamData(*dynamic_cast<TPDFDictionary *>(reader.Objects(8, 0))), "Hello");
}

TEST(ReaderXRef, IncrementalUpdateFollowsPrevAndNewestWins)
{
    PdfBuilder b = simpleDocument(1);
    std::string first = b.Finish();
    // 10 skips "startxref\n"; stoul reads the offset of the first table.
    const std::size_t firstXref = std::stoul(first.substr(first.rfind("startxref") + 10));
    // Append a revision that replaces the page and adds an Info dictionary.
    const std::size_t pageAt = first.size();
    // A new object 3, appended after the first %%EOF, replaces the page.
    first += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Title (Revised) /Rotate 90 >>\nendobj\n";
    const std::size_t infoAt = first.size();
    first += "9 0 obj\n<< /Producer (test) >>\nendobj\n";
    const std::size_t xref = first.size();
    char entries[128];
    // Two one-entry subsections, "3 1" and "9 1", for the replaced page and the new Info.
    std::snprintf(entries, sizeof entries, "xref\n3 1\n%010zu 00000 n \n9 1\n%010zu 00000 n \n", pageAt, infoAt);
    first += entries;
    // This trailer has no Root; /Prev links back to the first table, whose entries and trailer
    // fill in what this revision lacks.
    first += "trailer\n<< /Size 10 /Info 9 0 R /Prev " + std::to_string(firstXref) + " >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    TPDFReader reader(first);
    EXPECT_EQ(pageTitle(reader, 0), "Revised");
    EXPECT_EQ(reader.PageRotation(0), 90);
    EXPECT_TRUE(reader.Trailer().Has("Root")); // merged from the older trailer
    EXPECT_TRUE(reader.Trailer().Has("Info"));
}

namespace {

// A document whose cross-references are a stream (W [1 2 1]) with an Index of two ranges.
std::string xrefStreamDocument(const std::string &wArray, const std::string &indexArray, bool corruptData = false)
{
    // Version 1.5 header in place of the default.
    PdfBuilder b("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Title (XRef stream) >>");
    // A copy of the objects written so far; Finish is not used, so no classic table follows.
    std::string raw = b.Raw();
    // Offsets of objects 1..3 are found in the text.
    auto offsetOf = [&](int n) { return raw.find(std::to_string(n) + " 0 obj"); };
    std::string rows;
    // One 4-byte row for W [1 2 1]: type, a 2-byte big-endian offset (so offsets must stay under
    // 65536), and one byte for the last field.
    auto row = [&](int type, std::size_t a, int c) {
        rows += char(type);
        rows += char((a >> 8) & 0xFF);
        rows += char(a & 0xFF);
        rows += char(c);
    };
    // Offset where object 10 will begin; it is both the row for object 10 and the startxref value.
    const std::size_t self = raw.size();
    // Object 0, the free head, with 255 in its last field.
    row(0, 0, 255);
    row(1, offsetOf(1), 0);
    row(1, offsetOf(2), 0);
    row(1, offsetOf(3), 0);
    row(1, self, 0); // object 10, the stream itself
    // Dropping 3 bytes leaves 17, not a whole number of 4-byte rows; Length still matches the
    // shortened data.
    if (corruptData)
        rows.resize(rows.size() - 3);
    // Index [0 4 10 1] maps the five rows to objects 0 to 3 and 10; /Root sits in the stream's own
    // dictionary, which serves as the trailer.
    raw += "10 0 obj\n<< /Type /XRef /Size 11 /Root 1 0 R " + wArray + indexArray + " /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(self) + "\n%%EOF\n";
    return raw;
}

} // namespace

TEST(ReaderXRef, CrossReferenceStreamWithIndex)
{
    // The sound form: all five rows used and the page read through them.
    TPDFReader reader(xrefStreamDocument("/W [1 2 1]", " /Index [0 4 10 1]"));
    ASSERT_EQ(reader.PageCount(), 1);
    EXPECT_EQ(pageTitle(reader, 0), "XRef stream");
    // 400 comes from the MediaBox of the page tree.
    EXPECT_DOUBLE_EQ(reader.PageBox(0).Height(), 400);

    struct Case {
        std::string w, index;
        bool corrupt;
        const char *message;
    };
    // Missing W, two widths instead of three, a width of 9, an Index with an odd count, and rows
    // cut short.
    const Case cases[] = {
        {"", " /Index [0 4 10 1]", false, "cross-reference stream without a W array"},
        {"/W [1 2]", " /Index [0 4 10 1]", false, "cross-reference stream with an invalid W array"},
        {"/W [1 2 9]", " /Index [0 4 10 1]", false, "cross-reference stream with an invalid W array"},
        {"/W [1 2 1]", " /Index [0 4 10]", false, "cross-reference stream with an invalid Index array"},
        {"/W [1 2 1]", " /Index [0 4 10 1]", true, "cross-reference stream damaged"},
    };
    // Each fault is found; the objects are then found by scanning the file.
    for (const auto &c : cases)
        EXPECT_EQ(damageOf(xrefStreamDocument(c.w, c.index, c.corrupt)), c.message) << c.message;
}

TEST(ReaderXRef, HybridFileReadsXRefStm)
{
    // Object 3 is listed free in the classic table and only present in the XRefStm stream.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Title (Hybrid) >>");
    std::string raw = b.Raw();
    // Offset of object 3, written only into the stream rows.
    const std::size_t page = raw.find("3 0 obj");
    const std::size_t stm = raw.size();
    std::string rows;
    // W [1 2 0]: a type byte and a 2-byte offset with no third field; Index [3 1] covers object 3
    // alone.
    rows += char(1);
    rows += char((page >> 8) & 0xFF);
    rows += char(page & 0xFF);
    raw += "20 0 obj\n<< /Type /XRef /Size 21 /W [1 2 0] /Index [3 1] /Length 3 >>\nstream\n" + rows +
           "\nendstream\nendobj\n";
    const std::size_t xref = raw.size();
    char entries[256];
    // Four entries: free head, objects 1 and 2 in use, and object 3 free with generation 1.
    std::snprintf(entries, sizeof entries,
                  "xref\n0 4\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n0000000000 00001 f \n",
                  raw.find("1 0 obj"), raw.find("2 0 obj"));
    raw += entries;
    // /XRefStm gives the stream's offset, which the reader must follow to find object 3.
    raw += "trailer\n<< /Size 21 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    TPDFReader reader(raw);
    ASSERT_EQ(reader.PageCount(), 1);
    EXPECT_EQ(pageTitle(reader, 0), "Hybrid");
}

TEST(ReaderPages, BoxesRotationAndInheritance)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Kids lists 3, 4, 7 and 8 and node 4 holds 5 and 6, so the five pages in order are objects 3,
    // 5, 6, 7 and 8; /Rotate 90 and /Resources are inherited unless a nearer node sets its own.
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R 8 0 R] /Count 5 /MediaBox [0 0 612 792] /Rotate 90 "
                "/Resources << /Font << >> >> >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /CropBox [10 20 300 400] >>");
    b.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate -90 >>");
    b.Object(5, "<< /Type /Page /Parent 4 0 R /MediaBox [500 600 0 0] >>");
    b.Object(6, "<< /Type /Page /Parent 4 0 R /Rotate 450 >>");
    // Empty media boxes mean US Letter.
    b.Object(7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] >>");
    b.Object(8, "<< /Type /Page /Parent 2 0 R /MediaBox [100 100 100 300] >>");
    TPDFReader reader(b.Finish());
    ASSERT_EQ(reader.PageCount(), 5);
    struct Expect {
        double left, bottom, width, height;
        int rotation;
    };
    // Object 3: CropBox 10 20 300 400 gives 290 by 380. Object 5: the reversed box 500 600 0 0
    // becomes 0 0 500 600, with node 4's -90 read as 270. Object 6: 450 read as 90. Objects 7 and
    // 8: zero-area boxes give the 612 by 792 default.
    const Expect expect[] = {{10, 20, 290, 380, 90},
                             {0, 0, 500, 600, 270},
                             {0, 0, 612, 792, 90},
                             {0, 0, 612, 792, 90},
                             {0, 0, 612, 792, 90}};
    for (int p = 0; p < 5; ++p) {
        const TPDFRect box = reader.PageBox(p);
        EXPECT_DOUBLE_EQ(box.Left, expect[p].left) << p;
        EXPECT_DOUBLE_EQ(box.Bottom, expect[p].bottom) << p;
        EXPECT_DOUBLE_EQ(box.Width(), expect[p].width) << p;
        EXPECT_DOUBLE_EQ(box.Height(), expect[p].height) << p;
        EXPECT_EQ(reader.PageRotation(p), expect[p].rotation) << p;
        // Every page gets the tree's Resources.
        EXPECT_NE(reader.PageResources(p), nullptr) << p;
    }
    // Index 5 is past the last page.
    EXPECT_THROW(reader.Page(5), EPDFReaderError);
}

TEST(ReaderPages, CyclicPageTreeFails)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Object 3 is a Pages node whose only kid is the root node 2.
    b.Object(3, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
    EXPECT_EQ(errorOf(b.Finish()), "Invalid dictionary type in page tree");
}

TEST(ReaderWriter, OwnWriterOutputInBothSaveModesAndEncrypted)
{
    struct Case {
        TPDFWriter::TSaveMode mode;
        int encryption;
    };
    // Encryption 1 appears only with classic saving, 2 with both modes.
    const Case cases[] = {{TPDFWriter::smClassic, 0},
                          {TPDFWriter::smCompressed, 0},
                          {TPDFWriter::smClassic, 1},
                          {TPDFWriter::smClassic, 2},
                          {TPDFWriter::smCompressed, 2}};
    for (const auto &c : cases) {
        TPDFWriter writer;
        auto catalog = std::make_unique<TPDFDictionary>();
        catalog->AddName("Type", "Catalog");
        auto *catalogPtr = catalog.get();
        const int32_t catalogNumber = writer.AddObject(std::move(catalog));
        writer.Trailer().AddReference("Root", catalogNumber);
        auto pages = std::make_unique<TPDFDictionary>();
        pages->AddName("Type", "Pages");
        auto *kids = pages->AddNew<TPDFArray>("Kids");
        pages->AddInteger("Count", 1);
        const int32_t pagesNumber = writer.AddObject(std::move(pages));
        catalogPtr->AddReference("Pages", pagesNumber);
        // Content text, flagged FlateDecode, that must come back unchanged even when encrypted.
        auto content = TPDFDictionary::FromData("0 0 m 100 100 l S (secret text) Tj");
        content->AddName("Filter", "FlateDecode");
        const int32_t contentNumber = writer.AddObject(std::move(content));
        auto page = std::make_unique<TPDFDictionary>();
        page->AddName("Type", "Page");
        page->AddReference("Parent", pagesNumber);
        page->AddReference("Contents", contentNumber);
        page->AddString("Title", "Encrypted title");
        kids->AddReference(writer.AddObject(std::move(page)));
        writer.SetSaveMode(c.mode);
        if (c.encryption)
            writer.SetEncryption("owner", "", -4, c.encryption);
        std::string bytes;
        writer.SaveToStream(bytes);

        // Reads the writer's output back.
        TPDFReader reader(bytes);
        ASSERT_EQ(reader.PageCount(), 1);
        EXPECT_EQ(reader.Encrypted(), c.encryption != 0);
        // The title string has to be decrypted to match.
        EXPECT_EQ(pageTitle(reader, 0), "Encrypted title");
        auto *contents = reader.ResolveAs<TPDFDictionary>(reader.Page(0)->Find("Contents"));
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(reader.StreamData(*contents), "0 0 m 100 100 l S (secret text) Tj");
        if (c.mode == TPDFWriter::smCompressed) {
            // Compressed saving shows as exactly one object stream parsed after these reads.
            EXPECT_EQ(reader.ObjectStreamsParsed(), 1);
        }
    }
}

TEST(ReaderEncryption, UserPasswordMustBeEmpty)
{
    TPDFWriter writer;
    auto catalog = std::make_unique<TPDFDictionary>();
    catalog->AddName("Type", "Catalog");
    writer.Trailer().AddReference("Root", writer.AddObject(std::move(catalog)));
    // User password "user" is not empty, and errorOf opens without one.
    writer.SetEncryption("owner", "user", -4, 2);
    std::string bytes;
    writer.SaveToStream(bytes);
    EXPECT_EQ(errorOf(bytes), "The document is protected by a password");
}

TEST(ReaderEncryption, QpdfDocumentsOpenWithTheUserOrTheOwnerPassword)
{
    // RC4 and AES-128 (crypt filters, revision 4) and AES-256 (revisions 5 and 6) as qpdf writes
    // them: every page's title string comes back with either password; a missing or wrong one is
    // refused with its message.
    if (!haveTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    // TempFolder hands out file paths for this test through File().
    testsupport::TempFolder dir("tw_reader");
    {
        // The temporary stream is closed at the end of this statement, before qpdf reads the file.
        std::ofstream(dir.File("in.pdf"), std::ios::binary) << simpleDocument(12).Finish();
    }
    struct Case {
        const char *name;
        std::string user, owner, args; // passwords as UTF-8, and what follows them in --encrypt
        std::string userTyped;         // the user password as typed to open the document
        std::string general = {};      // qpdf's options outside --encrypt
    };
    // Each case: name, user and owner passwords, the --encrypt arguments, the password typed to
    // open, and qpdf options outside --encrypt; the RC4 cases need --allow-weak-crypto.
    const Case cases[] = {
        {"rc4-128", "usr", "own", "128 --use-aes=n", "usr", "--allow-weak-crypto"},
        {"rc4-v4", "usr", "own", "128 --use-aes=n --force-V4", "usr", "--allow-weak-crypto"},
        {"aes-128", "usr", "own", "128 --use-aes=y", "usr"},
        {"aes-128-objstm", "usr", "own", "128 --use-aes=y", "usr", "--object-streams=generate"},
        {"aes-128-metadata", "usr", "own", "128 --use-aes=y --cleartext-metadata", "usr"},
        {"aes-256", "usr", "own", "256", "usr"},
        {"aes-256-objstm", "usr", "own", "256", "usr", "--object-streams=generate"},
        {"aes-256-r5", "usr", "own", "256 --force-R5", "usr"},
        // Non-ASCII passwords: PDFDocEncoding for AES-128, UTF-8 after SASLprep for AES-256 (a
        // no-break space is a space there).
        {"aes-128-latin", "p\xC3\xA4ss", "\xC3\xB6wn", "128 --use-aes=y", "p\xC3\xA4ss"},
        {"aes-256-utf8", "a b\xE2\x82\xAC", "\xC3\xB6wn", "256",
         "a\xC2\xA0"
         "b\xE2\x82\xAC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string(c.name) + ".pdf");
        // Passwords go in single quotes; "--" ends the --encrypt options before the input and
        // output paths, and qpdf's errors are discarded.
        const std::string cmd = "qpdf " + c.general + " --encrypt '" + c.user + "' '" + c.owner + "' " + c.args +
                                " -- " + dir.File("in.pdf") + " " + file + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::string bytes = readBytes(file);
        // Opens once with the typed user password and once with the owner's; only the second may
        // report owner authentication.
        for (const auto &[password, owner] : {std::pair{c.userTyped, false}, std::pair{c.owner, true}}) {
            std::unique_ptr<TPDFReader> reader;
            ASSERT_NO_THROW(reader = std::make_unique<TPDFReader>(bytes, password)) << password;
            EXPECT_TRUE(reader->Encrypted());
            EXPECT_EQ(reader->Crypto()->OwnerAuthenticated(), owner);
            ASSERT_EQ(reader->PageCount(), 12);
            for (int p = 0; p < 12; ++p)
                EXPECT_EQ(pageTitle(*reader, p), "Page " + std::to_string(p + 1));
        }
        // No password, then a wrong one: each refused with its own message.
        EXPECT_EQ(ThrowMessage([&] { TPDFReader reader(bytes); }), "The document is protected by a password");
        EXPECT_EQ(ThrowMessage([&] { TPDFReader reader(bytes, "wrong"); }), "The password is not correct");
    }
    // With an empty user password the document opens without one, and with the owner's.
    ASSERT_EQ(std::system(("qpdf --encrypt '' own 256 -- " + dir.File("in.pdf") + " " + dir.File("open.pdf")).c_str()),
              0);
    // Page index 11 is the twelfth page.
    EXPECT_EQ(pageTitle(*TPDFReader::FromFile(dir.File("open.pdf")), 11), "Page 12");
    EXPECT_TRUE(TPDFReader::FromFile(dir.File("open.pdf"), "own")->Crypto()->OwnerAuthenticated());
}

TEST(ReaderEncryption, RevisionSixHashOfTheStandard)
{
    // Revision 5 is one SHA-256; revision 6 runs at least 64 rounds, so the two differ, and the
    // result is 32 bytes either way and depends on every input.
    const std::string r5 = TPDFCrypto::HashR6("pw", "saltsalt", "", 5);
    const std::string r6 = TPDFCrypto::HashR6("pw", "saltsalt", "", 6);
    EXPECT_EQ(r5.size(), 32u);
    EXPECT_EQ(r6.size(), 32u);
    EXPECT_NE(r5, r6);
    // One changed salt byte, then a 48-byte third argument: each changes the result.
    EXPECT_NE(r6, TPDFCrypto::HashR6("pw", "saltsalT", "", 6));
    EXPECT_NE(r6, TPDFCrypto::HashR6("pw", "saltsalt", std::string(48, 'u'), 6));
    // SASLprep: a no-break space maps to a space, a soft hyphen to nothing; others stay.
    EXPECT_EQ(TPDFCrypto::PreparePassword("a\xC2\xA0"
                                          "b\xC2\xAD",
                                          6),
              "a b");
    // Revision 6 keeps at most 127 bytes of a 200-byte password.
    EXPECT_EQ(TPDFCrypto::PreparePassword(std::string(200, 'x'), 6).size(), 127u);
    // Revision 4 turns this UTF-8 input into the single-byte form given; the next input comes back
    // unchanged.
    EXPECT_EQ(TPDFCrypto::PreparePassword("p\xC3\xA4ss", 4), "p\xE4ss");
    EXPECT_EQ(TPDFCrypto::PreparePassword("\xE2\x82\xAC", 4), "\xE2\x82\xAC");
}

TEST(ReaderOtherProducers, QpdfObjectStreamsAndRC4)
{
    if (!haveTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    testsupport::TempFolder dir("tw_reader");
    {
        // Forty pages, each with an empty Annots array.
        std::ofstream(dir.File("in.pdf"), std::ios::binary) << simpleDocument(40, "/Annots []").Finish();
    }
    struct Case {
        const char *name;
        std::string args;
        bool encrypted;
    };
    // Object streams alone; 40-bit RC4 with object streams and an empty user password; 128-bit RC4
    // with an empty user password.
    const Case cases[] = {
        {"objstm.pdf", "--object-streams=generate", false},
        {"rc4-40.pdf", "--object-streams=generate --allow-weak-crypto --encrypt '' owner 40 --", true},
        {"rc4-128.pdf", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", true},
    };
    for (const auto &c : cases) {
        // For the encrypted cases c.args ends in "--", closing --encrypt before the paths.
        const std::string cmd = "qpdf " + c.args + " " + dir.File("in.pdf") + " " + dir.File(c.name) + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        TPDFReader reader(readBytes(dir.File(c.name)));
        EXPECT_EQ(reader.Encrypted(), c.encrypted) << c.name;
        ASSERT_EQ(reader.PageCount(), 40) << c.name;
        EXPECT_EQ(pageTitle(reader, 39), "Page 40") << c.name;
    }
    // Every object of the first file sits in an object stream; asking for one parses its stream
    // once, and the others of that stream come without parsing again.
    TPDFReader reader(readBytes(dir.File("objstm.pdf")));
    // Object streams already parsed by opening, taken as the base count.
    const int parsedAfterOpen = reader.ObjectStreamsParsed();
    EXPECT_GE(parsedAfterOpen, 1);
    // Every page title and then every object is read; none of this may add a parse to the count.
    for (int p = 0; p < reader.PageCount(); ++p) {
        pageTitle(reader, p);
    }
    int32_t n = 0, g = 0;
    for (int i = 0; i < reader.ObjectCount(); ++i) {
        reader.ObjectNumber(i, n, g);
        reader.Objects(n, g);
    }
    try {
        // ObjectCount() is one past the last valid position.
        reader.ObjectNumber(reader.ObjectCount(), n, g);
        ADD_FAILURE() << "a position past the last object was taken";
    } catch (const EPDFError &e) {
        EXPECT_NE(std::string(e.what()).find("The document has no object at position " +
                                             std::to_string(reader.ObjectCount())),
                  std::string::npos)
            << e.what();
    }
    // Every read above was served by object streams that were already parsed.
    EXPECT_EQ(reader.ObjectStreamsParsed(), parsedAfterOpen);
}
