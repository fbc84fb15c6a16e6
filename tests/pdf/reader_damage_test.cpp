// Damaged files: every test document truncated at many points and with random bytes changed either
// opens or fails with an exception, never crashes or hangs; run under AddressSanitizer and
// UndefinedBehaviorSanitizer in the sanitizer build.
#include "pdf/PDFReader.h"

#include "pdf/PDFObjects.h"
#include "pdf/PDFStreams.h"
#include "reader_builder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds a three-page document with the library's own writer: a catalog, a page tree whose Kids
// fills in as pages are added, and for each page a FlateDecode content stream and a page with a
// MediaBox and a Title string. mode chooses the writer's save mode; a nonzero encryption passes
// owner password "owner", an empty user password, -4 and that value to SetEncryption.
std::string writerDocument(TPDFWriter::TSaveMode mode, int encryption)
{
    TPDFWriter writer;
    auto catalog = std::make_unique<TPDFDictionary>();
    catalog->AddName("Type", "Catalog");
    // The raw pointer is taken before the move so the Pages reference can still be added once the
    // page tree has its number.
    auto *catalogPtr = catalog.get();
    writer.Trailer().AddReference("Root", writer.AddObject(std::move(catalog)));
    auto pages = std::make_unique<TPDFDictionary>();
    pages->AddName("Type", "Pages");
    // Kids gets one reference per page in the loop below, as each page is given its object number.
    auto *kids = pages->AddNew<TPDFArray>("Kids");
    pages->AddInteger("Count", 3);
    // Needed twice: for the catalog's Pages entry and for each page's Parent.
    const int32_t pagesNumber = writer.AddObject(std::move(pages));
    catalogPtr->AddReference("Pages", pagesNumber);
    for (int i = 0; i < 3; ++i) {
        auto content =
            TPDFDictionary::FromData("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i) + ") Tj ET 0 0 m 100 100 l S");
        content->AddName("Filter", "FlateDecode");
        const int32_t contentNumber = writer.AddObject(std::move(content));
        auto page = std::make_unique<TPDFDictionary>();
        page->AddName("Type", "Page");
        page->AddReference("Parent", pagesNumber);
        page->AddReference("Contents", contentNumber);
        auto *box = page->AddNew<TPDFArray>("MediaBox");
        for (int v : {0, 0, 595, 842})
            box->AddInteger(v);
        page->AddString("Title", "A title string " + std::to_string(i));
        kids->AddReference(writer.AddObject(std::move(page)));
    }
    // Save mode and encryption are set after every object exists and before SaveToStream.
    writer.SetSaveMode(mode);
    if (encryption)
        writer.SetEncryption("owner", "", -4, encryption);
    std::string bytes;
    writer.SaveToStream(bytes);
    return bytes;
}

// A second shape of file, written byte by byte: the tree carries the MediaBox for both pages, page
// 3 adds Rotate, page 4 a CropBox and a Contents array, and object 6 chains two filters with its
// Length held in object 7.
std::string handMadeDocument()
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Rotate 90 >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] /CropBox [10 10 100 100] >>");
    const std::string deflated = TPDFSCFlate::Deflate("q 1 0 0 rg 10 10 50 50 re f Q");
    // Length is the deflated size, so the declared length matches the data exactly.
    b.Object(5, "<< /Length " + std::to_string(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" + deflated +
                    "\nendstream");
    // Length 7 0 R resolves to 15, the number of characters between stream and endstream, the
    // closing > included.
    b.Object(6, "<< /Length 7 0 R /Filter [/ASCIIHexDecode /RunLengthDecode] >>\nstream\n02616263FD7880>\nendstream");
    b.Object(7, "15");
    // Objects 1 to 7 are consecutive, so Finish writes the free head and a single subsection "1
    // 7", and /Size is 8.
    return b.Finish("/Info << /Title (x) >>");
}

// Opens a document and touches everything: every object and every stream's data. Returns the
// damage the reader reported while opening ("" for none).
std::string walk(const std::string &bytes)
{
    TPDFReader reader(bytes);
    // Each page getter runs for every page with its result ignored; only a crash, a hang or a
    // foreign exception matters here.
    for (int p = 0; p < reader.PageCount(); ++p) {
        reader.PageBox(p);
        reader.PageRotation(p);
        reader.PageResources(p);
    }
    int32_t number = 0, generation = 0;
    for (int i = 0; i < reader.ObjectCount(); ++i) {
        // Positions 0 to ObjectCount()-1 map to object numbers and generations; the loop asks by
        // position, then by number.
        reader.ObjectNumber(i, number, generation);
        // The try covers one object only, so a broken object reported with EPDFError is skipped
        // while other exception types still leave walk.
        try {
            TPDFObject *object = reader.Objects(number, generation);
            // Only dictionaries whose stream state is not pssNone have data to decode.
            if (auto *dict = dynamic_cast<TPDFDictionary *>(object); dict && dict->GetStreamState() != pssNone)
                reader.StreamData(*dict);
        } catch (const EPDFError &) {
            // one bad object does not stop the walk
        }
    }
    return reader.Damage();
}

// Either works or throws the library's EPDFError: anything else (another exception, a crash, a
// sanitizer report) fails.
// Returns 1 for a refused document, 2 for one opened after reporting damage, 0 for one opened.
int attempt(const std::string &bytes)
{
    try {
        // 0 when walk returns an empty damage report, 2 when it names a fault.
        return walk(bytes).empty() ? 0 : 2;
    } catch (const EPDFError &e) {
        // The document still counts as refused; an empty message is flagged as a separate test
        // failure.
        EXPECT_NE(std::string(e.what()), "") << "an error without a message";
        return 1;
    } catch (const std::exception &e) {
        // Reached only by std::exception types other than EPDFError, since that handler comes
        // first; the failure is recorded and the document counted as refused.
        ADD_FAILURE() << "not an EPDFError: " << e.what();
        return 1;
    }
}

std::vector<std::pair<std::string, std::string>> documents()
{
    // Five inputs: classic and compressed without encryption, encryption 1 in classic mode,
    // encryption 2 in compressed mode, and the hand-made file.
    return {{"classic", writerDocument(TPDFWriter::smClassic, 0)},
            {"compressed", writerDocument(TPDFWriter::smCompressed, 0)},
            {"encrypted-40", writerDocument(TPDFWriter::smClassic, 1)},
            {"encrypted-128", writerDocument(TPDFWriter::smCompressed, 2)},
            {"hand-made", handMadeDocument()}};
}

} // namespace

// Every undamaged input must open with an empty damage report.
TEST(ReaderDamage, IntactDocumentsOpen)
{
    for (const auto &[name, bytes] : documents())
        EXPECT_EQ(attempt(bytes), 0) << name;
}

TEST(ReaderDamage, TruncatedAtManyPoints)
{
    for (const auto &[name, bytes] : documents()) {
        // failures counts attempts that refuse or report damage, cuts counts every attempt; with
        // 150 prefixes and 40 tail cuts that is 190, and the bar of cuts*9/10 asks for at least
        // 171.
        int failures = 0, cuts = 0;
        // About 150 evenly spaced prefixes: a 30000-byte file gives step 200 and lengths 0, 200,
        // up to 29800; a file under 150 bytes gets every prefix, the empty one included.
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 150);
        for (std::size_t length = 0; length < bytes.size(); length += step, ++cuts)
            failures += attempt(bytes.substr(0, length)) != 0;
        // The last bytes too, one by one: "%%EOF" and the offset before it.
        for (std::size_t cut = 1; cut <= 40 && cut < bytes.size(); ++cut, ++cuts)
            failures += attempt(bytes.substr(0, bytes.size() - cut)) != 0;
        // Losing the end loses the cross-reference data: nearly every cut must be reported, as a
        // refusal or as the damage the reader worked around by scanning the file.
        EXPECT_GE(failures, cuts * 9 / 10) << name;
    }
}

TEST(ReaderDamage, RandomByteChanges)
{
    // Fixed seed, so every run applies the same damage and a failure repeats.
    std::mt19937 rng(20261212);
    for (const auto &[name, bytes] : documents()) {
        for (int round = 0; round < 300; ++round) {
            std::string damaged = bytes;
            // One to eight changes per round.
            const int changes = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < changes; ++k) {
                // Taken from the current size, which erasures shrink; the refill below keeps that
                // size above zero so the modulo never divides by zero.
                const std::size_t at = rng() % damaged.size();
                switch (rng() % 4) {
                case 0:
                    damaged[at] = static_cast<char>(rng());
                    break;
                case 1:
                    damaged[at] = "0123456789"[rng() % 10];
                    break; // numbers change meaning
                case 2:
                    damaged[at] = "<>[]()/%R \n"[rng() % 11];
                    break; // delimiters
                default:
                    // Erases 1 to 16 bytes; std::string::erase stops at the end when fewer remain.
                    damaged.erase(at, 1 + rng() % 16);
                    break;
                }
                if (damaged.empty())
                    damaged = "%";
            }
            // The result is ignored; attempt itself fails the test on a foreign exception or an
            // empty message, and the sanitizer build reports memory faults.
            attempt(damaged);
        }
    }
    SUCCEED() << "no crash, no hang, no sanitizer report";
}

TEST(ReaderDamage, HostileCountsAndReferenceCycles)
{
    struct Case {
        std::string name;
        std::string bytes;
    };
    PdfBuilder cycle;
    cycle.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Kids of object 2 lists object 2 itself.
    cycle.Object(2, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
    PdfBuilder chain;
    chain.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    // Pages resolves 3 to 4 to 3 without ever reaching a dictionary.
    chain.Object(3, "4 0 R");
    chain.Object(4, "3 0 R");
    PdfBuilder deep;
    // 5000 nested empty arrays inside the catalog.
    deep.Object(1, "<< /Type /Catalog /Pages 2 0 R /Deep " + std::string(5000, '[') + std::string(5000, ']') + " >>");
    deep.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    PdfBuilder huge;
    huge.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // A Count of two billion with no Kids at all.
    huge.Object(2, "<< /Type /Pages /Kids [] /Count 2000000000 >>");
    PdfBuilder objstm;
    objstm.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Pages points at an object stream that claims a million objects in 4 bytes of data.
    objstm.Object(2, "<< /Type /ObjStm /N 1000000 /First 5 /Length 4 >>\nstream\n1 0 \nendstream");
    const Case cases[] = {
        {"page tree cycle", cycle.Finish()},
        {"reference chain cycle", chain.Finish()},
        {"deep nesting", deep.Finish()},
        {"huge page count", huge.Finish()},
        {"object stream with a huge count", objstm.Finish()},
    };
    // Each must be refused outright (1), not opened after a damage report (2).
    for (const auto &c : cases)
        EXPECT_EQ(attempt(c.bytes), 1) << c.name;
}
