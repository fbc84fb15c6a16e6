// TPDFWriter: classic and compressed files, object streams, cross-reference streams, encryption, XMP.
#include "../support/ThrowMessage.h"
#include "base/Assert.h"
#include "pdf/PDFCrypto.h"
#include "pdf/PDFObjects.h"
#include "pdf/PDFStreams.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const std::string kID1 = "AAAAAAAAAAAAAAAA";
const std::string kID2 = "BBBBBBBBBBBBBBBB";

// A catalog, a page tree with one page and a content stream.
void BuildSmallDocument(TPDFWriter &w, const std::string &content = "BT ET")
{
    // AddObject numbers objects from 1 in the order they are added, so catalog 1, pages 2, page 3
    // and content 4. The references to 2, 3 and 4 written here, before those objects exist, depend
    // on that order.
    auto catalog = std::make_unique<TPDFDictionary>();
    catalog->AddName("Type", "Catalog");
    catalog->AddReference("Pages", 2);
    // The Root reference takes the number AddObject returns rather than a fixed 1.
    w.Trailer().AddReference("Root", w.AddObject(std::move(catalog)));
    auto pages = std::make_unique<TPDFDictionary>();
    pages->AddName("Type", "Pages");
    auto kids = std::make_unique<TPDFArray>();
    kids->AddReference(3);
    pages->Add("Kids", std::move(kids));
    pages->AddInteger("Count", 1);
    w.AddObject(std::move(pages));
    auto page = std::make_unique<TPDFDictionary>();
    page->AddName("Type", "Page");
    page->AddReference("Parent", 2);
    page->AddReference("Contents", 4);
    w.AddObject(std::move(page));
    // FromData wraps raw bytes as a stream object. For "BT ET" the saved dictionary carries
    // /Length 5.
    w.AddObject(TPDFDictionary::FromData(content));
    // A fixed ID keeps the saved bytes and the encryption key the same on every run. Without it, a
    // save makes an ID of its own, as ObjectsAndDocumentID shows.
    w.SetDocumentID(kID1, kID2);
}

// The object number at each offset of a classic cross-reference table must be that object.
void CheckClassicOffsets(const std::string &pdf)
{
    // rfind takes the last startxref, and the +10 on the next line skips "startxref\n". stoul then
    // stops at the newline after the digits.
    const size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const size_t xref = std::stoul(pdf.substr(startxref + 10));
    ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    // pos skips the subsection header line, for example "0 5\n", to reach the first 20-byte entry.
    size_t pos = pdf.find('\n', xref + 5) + 1;
    // xref + 7 lands just past "xref\n0 ", so this assumes a single subsection whose first number
    // is 0. For "xref\n0 5\n" it reads 5.
    const int size = std::stoi(pdf.substr(xref + 7));
    for (int n = 0; n < size; ++n, pos += 20) {
        const std::string entry = pdf.substr(pos, 20);
        ASSERT_EQ(entry.size(), 20u);
        if (n == 0) {
            EXPECT_EQ(entry, "0000000000 65535 f \n");
            continue;
        }
        const size_t offset = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(entry.substr(10), " 00000 n \n");
        // The entry for object n must point at "n 0 obj". For n = 1 that compares the 7 bytes "1 0
        // obj".
        EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
    }
}

// One decoded row of a cross-reference stream. field2 is an offset for type 1 or an object stream
// number for type 2. field3 is read as a single byte.
struct XRefEntry {
    int type;
    uint64_t field2;
    int field3;
};

// Reads the cross-reference stream of a compressed file.
std::vector<XRefEntry> ReadXRefStream(const std::string &pdf, int &width)
{
    const size_t startxref = pdf.rfind("startxref\n");
    const size_t offset = std::stoul(pdf.substr(startxref + 10));
    // Only the middle width is read, from the single character after "/W [ 1 ". So "/W [ 1 2 1 ]"
    // gives 2. A width above 9 would not parse.
    const size_t wPos = pdf.find("/W [ 1 ", offset);
    width = pdf[wPos + 7] - '0';
    // The search starts at the cross-reference stream's offset, so the first /Length and the first
    // "stream\n" found belong to that object.
    const size_t lengthPos = pdf.find("/Length ", offset);
    const size_t length = std::stoul(pdf.substr(lengthPos + 8));
    const size_t data = pdf.find("stream\n", offset) + 7;
    const std::string plain = TPDFSCFlate::Inflate(pdf.substr(data, length));
    std::vector<XRefEntry> entries;
    // A row is one type byte, width bytes of field2 and one byte of field3. With width 2 a row is
    // 4 bytes, so the inflated data must be a multiple of 4.
    const size_t entrySize = static_cast<size_t>(width) + 2;
    EXPECT_EQ(plain.size() % entrySize, 0u);
    for (size_t p = 0; p + entrySize <= plain.size(); p += entrySize) {
        // The unsigned char casts keep bytes of 0x80 and above from sign-extending. Entry 0's
        // field3 of 0xFF needs this.
        XRefEntry e{static_cast<unsigned char>(plain[p]), 0, static_cast<unsigned char>(plain[p + entrySize - 1])};
        for (int i = 0; i < width; ++i)
            e.field2 = e.field2 << 8 | static_cast<unsigned char>(plain[p + 1 + static_cast<size_t>(i)]);
        entries.push_back(e);
    }
    return entries;
}

TEST(WriterSave, ClassicFileIsByteExact)
{
    TPDFWriter w;
    BuildSmallDocument(w);
    std::string pdf;
    w.SaveToStream(pdf);
    // The offsets are byte counts from the start. The two header lines take 15 bytes, so object 1
    // starts at 15. Object 1 takes 8+3+14+13+3+7 = 48 bytes, so object 2 starts at 63. startxref
    // 237 is where "xref" begins.
    const std::string expected =
        "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n"
        "1 0 obj\n<<\n/Type/Catalog\n/Pages 2 0 R\n>>\nendobj\n"
        "2 0 obj\n<<\n/Type/Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\nendobj\n"
        "3 0 obj\n<<\n/Type/Page\n/Parent 2 0 R\n/Contents 4 0 R\n>>\nendobj\n"
        "4 0 obj\n<<\n/Length 5\n>>\nstream\nBT ET\nendstream\nendobj\n"
        "xref\n0 5\n"
        "0000000000 65535 f \n"
        "0000000015 00000 n \n"
        "0000000063 00000 n \n"
        "0000000121 00000 n \n"
        "0000000183 00000 n \n"
        "trailer\n<<\n/Root 1 0 R\n/ID [ <41414141414141414141414141414141> <42424242424242424242424242424242> ]\n"
        "/Size 5\n>>\n"
        "startxref\n237\n%%EOF\n";
    EXPECT_EQ(pdf, expected);
    CheckClassicOffsets(pdf);
    // Saving again gives the same bytes; offsets count from where the PDF starts in the stream.
    std::string again = "prefix";
    w.SaveToStream(again);
    EXPECT_EQ(again, "prefix" + expected);
}

TEST(WriterSave, ObjectsAndDocumentID)
{
    TPDFWriter w;
    // A writer with no objects fails every lookup with this message.
    EXPECT_EQ(ThrowMessage([&] { w.Objects(1, 0); }), "The PDF document being written has no object 1 0");
    BuildSmallDocument(w);
    // ObjectCount counts the four added objects. It does not count the free entry 0.
    EXPECT_EQ(w.ObjectCount(), 4);
    EXPECT_EQ(w.PageCount(), 1);
    EXPECT_NE(w.Objects(4, 0), nullptr);
    // Number 0, one past the last, a negative number and a wrong generation all give the same
    // message, with the pair that was asked for.
    for (auto [n, g] : {std::pair{0, 0}, {5, 0}, {1, 1}, {-1, 0}})
        EXPECT_EQ(ThrowMessage([&] { w.Objects(n, g); }),
                  "The PDF document being written has no object " + std::to_string(n) + " " + std::to_string(g));
    int32_t number = 0, generation = 0;
    // The position argument is checked against the object count. With four objects, position 4 is
    // rejected.
    EXPECT_EQ(ThrowMessage([&] { w.ObjectNumber(4, number, generation); }),
              "The PDF document being written has no object at position 4");
    EXPECT_EQ(w.PageObject(0), 0);
    EXPECT_EQ(w.PageOfObject(3), -1);
    // A null object is refused with EInternalError rather than being numbered.
    EXPECT_THROW(w.AddObject(nullptr), EInternalError);

    // With the trailer ID replaced by a name, SetDocumentID and SaveToStream reject it with the
    // same message.
    w.Trailer().Set("ID", std::make_unique<TPDFName>("bad"));
    EXPECT_EQ(ThrowMessage([&] { w.SetDocumentID(kID1, kID2); }), "The document ID is not a pair of strings");
    std::string pdf = "keep";
    EXPECT_EQ(ThrowMessage([&] { w.SaveToStream(pdf); }), "The document ID is not a pair of strings");
    EXPECT_EQ(pdf, "keep"); // a failed save leaves nothing behind

    TPDFWriter fresh;
    BuildSmallDocument(fresh);
    // With no ID in the trailer, saving makes one and stores it in the trailer in memory. Each
    // half is 16 bytes.
    fresh.Trailer().Remove("ID");
    std::string out;
    fresh.SaveToStream(out);
    auto *id = dynamic_cast<TPDFArray *>(fresh.Trailer().Find("ID"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(dynamic_cast<TPDFString *>(id->Item(0))->Value.size(), 16u);
}

TEST(WriterSave, FailedWriteLeavesTreeDecryptedAndNoOutput)
{
    TPDFWriter w;
    BuildSmallDocument(w);
    auto info = std::make_unique<TPDFDictionary>();
    info->AddString("Title", "Plain title");
    w.Trailer().AddReference("Info", w.AddObject(std::move(info)));
    // A dictionary whose serialisation fails: a nested stream in the plain state.
    auto broken = std::make_unique<TPDFDictionary>();
    broken->AddString("Note", "secret");
    // The nested stream was never encoded, so serialising object 6 throws partway through the
    // save, after encryption has begun.
    broken->Add("Nested", TPDFDictionary::FromData("x"));
    w.AddObject(std::move(broken));
    // The strings of objects 5 and 6 would be enciphered during the save. The checks below require
    // them back in plain form after the throw.
    w.SetEncryption("owner", "", -4, 2);
    std::string pdf;
    EXPECT_EQ(ThrowMessage([&] { w.SaveToStream(pdf); }), "Stream not encoded before serializing");
    // The output string gets no partial bytes when the save fails.
    EXPECT_TRUE(pdf.empty());
    EXPECT_EQ(w.Dictionary(6)->FindAs<TPDFString>("Note")->Value, "secret");
    EXPECT_EQ(w.Dictionary(5)->FindAs<TPDFString>("Title")->Value, "Plain title");
}

TEST(WriterSave, EncryptedClassicFileKeepsTreePlain)
{
    // Kind 1 writes a /V 1 /R 2 encryption dictionary. Kind 2 writes /V 2 /R 3 with /Length 128.
    for (int kind : {1, 2}) {
        TPDFWriter w;
        BuildSmallDocument(w, "BT /F1 12 Tf (Secret words) Tj ET");
        auto info = std::make_unique<TPDFDictionary>();
        info->AddString("Title", "Secret title");
        w.Trailer().AddReference("Info", w.AddObject(std::move(info)));
        w.SetEncryption("owner", "", -4, kind);
        std::string pdf;
        w.SaveToStream(pdf);
        EXPECT_EQ(pdf.find("Secret title"), std::string::npos);
        EXPECT_EQ(pdf.find("Secret words"), std::string::npos);
        // The encryption dictionary takes the next free number, 6, after the four document objects
        // and Info 5. The trailer refers to it.
        EXPECT_NE(pdf.find("/Encrypt 6 0 R"), std::string::npos);
        EXPECT_NE(pdf.find("6 0 obj\n<<\n/Filter/Standard\n"), std::string::npos);
        EXPECT_NE(pdf.find(kind == 1 ? "/V 1\n/R 2\n" : "/V 2\n/R 3\n/Length 128\n"), std::string::npos);
        CheckClassicOffsets(pdf);
        // The tree in memory stays plain.
        EXPECT_EQ(w.Dictionary(5)->FindAs<TPDFString>("Title")->Value, "Secret title");
        // And the key the reader computes deciphers the stored string.
        auto crypto = TPDFCrypto::CreateForWriting(kind, "owner", "", -4, kID1);
        std::string stored = "Secret title";
        crypto->EncryptBytes(5, 0, stored);
        // PDFEscapeString escapes the enciphered bytes so that they match the literal string form
        // found in the file.
        EXPECT_NE(pdf.find("(" + PDFEscapeString(stored) + ")"), std::string::npos);
    }
}

// n small dictionaries that fit an object stream, plus the catalog.
void BuildManyObjects(TPDFWriter &w, int n)
{
    // The catalog is object 1 and the dictionaries are objects 2 through n+1. None of them are
    // streams.
    auto catalog = std::make_unique<TPDFDictionary>();
    catalog->AddName("Type", "Catalog");
    w.Trailer().AddReference("Root", w.AddObject(std::move(catalog)));
    for (int i = 0; i < n; ++i) {
        auto d = std::make_unique<TPDFDictionary>();
        d->AddInteger("Index", i);
        w.AddObject(std::move(d));
    }
    w.SetDocumentID(kID1, kID2);
    // Compressed mode writes object streams and a cross-reference stream, with a 1.5 header.
    w.SetSaveMode(TPDFWriter::smCompressed);
}

TEST(WriterCompressed, ObjectStreamsHoldAtMost255Objects)
{
    struct Case {
        int objects;
        int streams;
    } cases[] = {{1, 1}, {255, 1}, {256, 2}, {510, 2}, {511, 3}};
    for (const auto &c : cases) {
        TPDFWriter w;
        BuildManyObjects(w, c.objects);
        std::string pdf;
        w.SaveToStream(pdf);
        ASSERT_EQ(pdf.substr(0, 15), "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
        int width = 0;
        const auto entries = ReadXRefStream(pdf, width);
        // objects + catalog + object streams + the cross-reference stream + entry 0
        ASSERT_EQ(entries.size(), static_cast<size_t>(c.objects + c.streams + 3)) << c.objects;
        EXPECT_EQ(entries[0].type, 0);
        EXPECT_EQ(entries[0].field3, 0xFF);
        EXPECT_EQ(entries[1].type, 1); // the catalog stays outside
        for (int i = 0; i < c.objects; ++i) {
            const XRefEntry &e = entries[static_cast<size_t>(i + 2)];
            EXPECT_EQ(e.type, 2);
            // The object streams are numbered from n+2, right after the last dictionary.
            // Dictionary i goes in stream n+2+i/255 at index i%255. For n = 256 and i = 255, that
            // is stream 258, index 0.
            EXPECT_EQ(e.field2, static_cast<uint64_t>(c.objects + 2 + i / 255)); // stream number
            EXPECT_EQ(e.field3, i % 255);                                        // position
        }
        for (int s = 0; s < c.streams; ++s) {
            const XRefEntry &e = entries[static_cast<size_t>(c.objects + 2 + s)];
            EXPECT_EQ(e.type, 1);
            const std::string header = std::to_string(c.objects + 2 + s) + " 0 obj\n<<\n/Type/ObjStm\n/N " +
                                       std::to_string(std::min(255, c.objects - s * 255)) + "\n";
            EXPECT_EQ(pdf.substr(e.field2, header.size()), header);
        }
        const XRefEntry &self = entries.back();
        EXPECT_EQ(self.type, 1);
        // The cross-reference stream's own entry is the offset that startxref gives.
        EXPECT_EQ(self.field2, std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10)));
        EXPECT_NE(pdf.find("/Size " + std::to_string(entries.size())), std::string::npos);
        // The object stream registration does not stick: a second save gives the same file.
        std::string again;
        w.SaveToStream(again);
        EXPECT_EQ(again, pdf);
        EXPECT_EQ(w.ObjectCount(), c.objects + 1);
    }
}

TEST(WriterCompressed, ObjectStreamIndexAndFirst)
{
    TPDFWriter w;
    BuildManyObjects(w, 2);
    std::string pdf;
    w.SaveToStream(pdf);
    const size_t at = pdf.find("/Type/ObjStm");
    const size_t length = std::stoul(pdf.substr(pdf.find("/Length ", at) + 8));
    const size_t data = pdf.find("stream\n", at) + 7;
    const std::string plain = TPDFSCFlate::Inflate(pdf.substr(data, length));
    // The header pairs each object number with its offset in the data. The first dictionary takes
    // 3+9+3 = 15 bytes, so object 3 is at 15.
    EXPECT_EQ(plain, "2 0 3 15 <<\n/Index 0\n>>\n<<\n/Index 1\n>>\n");
    // /First is the length of the header "2 0 3 15 ", which is 9 bytes.
    EXPECT_NE(pdf.find("/First 9\n"), std::string::npos);
}

TEST(WriterCompressed, OffsetWidthGrowsWithTheFile)
{
    // A fixed seed makes the file size, and so the width, the same on every run.
    std::mt19937 random(7);
    struct Case {
        size_t padding;
        int width;
    } cases[] = {{0, 1}, {1000, 2}, {70000, 3}};
    for (const auto &c : cases) {
        TPDFWriter w;
        BuildManyObjects(w, 1);
        std::string noise(c.padding, '\0');
        for (char &ch : noise)
            ch = static_cast<char>(random());
        // This stream becomes object 3. Its entry is a direct offset that the test checks below.
        w.AddObject(TPDFDictionary::FromData(noise)); // no filter: stored as it is
        std::string pdf;
        w.SaveToStream(pdf);
        int width = 0;
        const auto entries = ReadXRefStream(pdf, width);
        EXPECT_EQ(width, c.width) << c.padding;
        EXPECT_EQ(entries.back().field2, std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10)));
        EXPECT_EQ(pdf.compare(entries[3].field2, 8, "3 0 obj\n"), 0); // the stream object's offset
    }
}

TEST(WriterCompressed, EncryptedObjectStreamsAreDecipherable)
{
    TPDFWriter w;
    BuildManyObjects(w, 3);
    auto info = std::make_unique<TPDFDictionary>();
    info->AddString("Title", "Hidden title");
    w.Trailer().AddReference("Info", w.AddObject(std::move(info)));
    w.SetEncryption("owner", "", -4, 2);
    std::string pdf;
    w.SaveToStream(pdf);
    EXPECT_EQ(pdf.find("Hidden title"), std::string::npos);
    int width = 0;
    const auto entries = ReadXRefStream(pdf, width);
    // 1 catalog, 2-5 in the object stream 6, encryption dictionary 7, cross-reference stream 8
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[5].type, 2);
    // Info, object 5, is a type 2 entry inside the object stream, while object 6 is the object
    // stream itself, written as a type 1 entry.
    EXPECT_EQ(entries[6].type, 1);
    EXPECT_EQ(pdf.substr(entries[7].field2, 28), "7 0 obj\n<<\n/Filter/Standard\n");
    EXPECT_NE(pdf.find("/Encrypt 7 0 R"), std::string::npos);
    // The object stream is enciphered as a whole with its own number; its strings are plain inside.
    const size_t at = entries[6].field2;
    const size_t length = std::stoul(pdf.substr(pdf.find("/Length ", at) + 8));
    std::string data = pdf.substr(pdf.find("stream\n", at) + 7, length);
    // The stream is decrypted as object 6, generation 0, and only then inflated. This means the
    // data was compressed before it was enciphered.
    TPDFCrypto::CreateForWriting(2, "owner", "", -4, kID1)->DecryptBytes(6, 0, data);
    EXPECT_NE(TPDFSCFlate::Inflate(data).find("(Hidden title)"), std::string::npos);
}

TEST(WriterMetadata, XmpPacketFromInfoAndID)
{
    TPDFWriter w;
    BuildSmallDocument(w);
    auto info = std::make_unique<TPDFDictionary>();
    // The XML special characters must come out as entities in the packet.
    info->AddString("Title", "Counting <7> & \"A\"");
    info->AddString("Producer", "Vantorell PDF Printer");
    // A string that starts with FE FF is read as UTF-16BE and written into the packet as UTF-8.
    info->AddString("Subject", std::string("\xFE\xFF\x00Z\x00\xE4\x20\xAC", 8)); // UTF-16BE
    // The last argument is an offset of 120 minutes, which the packet shows as +02:00.
    info->AddNew<TPDFDateTime>("CreationDate", 2024, 5, 6, 7, 8, 9, 0, 120);
    w.Trailer().AddReference("Info", w.AddObject(std::move(info)));
    // Level 0 adds no object, so the count stays at 5.
    w.AddMetadata(0);
    EXPECT_EQ(w.ObjectCount(), 5);
    for (int level : {1, 2, 3}) {
        // Each call adds a new metadata stream as the last object, and the catalog's Metadata is
        // pointed at the newest one.
        w.AddMetadata(level);
        auto *metadata = w.Dictionary(w.ObjectCount());
        EXPECT_EQ(metadata->NameOf("Subtype"), "XML");
        const std::string &x = metadata->StreamData;
        EXPECT_EQ(x.substr(0, 21), "<?xpacket begin=\"\xEF\xBB\xBF\"");
        EXPECT_EQ(x.substr(x.size() - 19), "<?xpacket end=\"w\"?>");
        EXPECT_NE(x.find("<pdf:Producer>Vantorell PDF Printer</pdf:Producer>"), std::string::npos);
        EXPECT_NE(x.find("<xap:CreateDate>2024-05-06T07:08:09+02:00</xap:CreateDate>"), std::string::npos);
        // The metadata date is taken from the creation date here.
        EXPECT_NE(x.find("<xap:MetadataDate>2024-05-06T07:08:09+02:00</xap:MetadataDate>"), std::string::npos);
        EXPECT_NE(x.find("<dc:format>application/pdf</dc:format>"), std::string::npos);
        EXPECT_NE(x.find("Counting &lt;7&gt; &amp; &quot;A&quot;"), std::string::npos);
        EXPECT_NE(x.find("<rdf:li xml:lang=\"x-default\">Z\xC3\xA4\xE2\x82\xAC</rdf:li></rdf:Alt></dc:description>"),
                  std::string::npos);
        // The uuid is the 16 bytes of the first ID half in hex, grouped 8-4-4-4-12.
        EXPECT_NE(x.find("<xapMM:DocumentID>uuid:41414141-4141-4141-4141-414141414141</xapMM:DocumentID>"),
                  std::string::npos);
        // The pdfaid part appears only at levels 2 and 3, with conformance A at level 2 and B at
        // level 3.
        EXPECT_EQ(x.find("pdfaid:part") != std::string::npos, level >= 2);
        EXPECT_EQ(x.find("<pdfaid:conformance>A</pdfaid:conformance>") != std::string::npos, level == 2);
        EXPECT_EQ(x.find("<pdfaid:conformance>B</pdfaid:conformance>") != std::string::npos, level == 3);
        auto *catalog = w.Dictionary(1);
        EXPECT_EQ(catalog->FindAs<TPDFReference>("Metadata")->Number, w.ObjectCount());
    }
    std::string pdf;
    w.SaveToStream(pdf);
    // The catalog and metadata objects changed by AddMetadata must still leave the table's offsets
    // correct.
    CheckClassicOffsets(pdf);
}

} // namespace
