// TPDFWriter: registers top-level dictionaries and saves them as a classic PDF 1.3 file or as a
// compressed PDF 1.5 file with object streams and a cross-reference stream.
#include "base/Assert.h"
#include "pdf/PDFCrypto.h"
#include "pdf/PDFError.h"
#include "pdf/PDFObjects.h"
#include "shell/Utf16.h"

#include "platform/RandomBytes.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

// Unit name passed with every TW_ASSERT in this file.
const char *const kUnit = "UnitPDFParser";
// Binary comment line written right after the version line in both save modes.
const char kHeaderMark[] = "%\xE2\xE3\xCF\xD3\n";
// Most members one object stream takes before SaveCompressed closes it. The cross-reference stream
// stores a member's index in one byte (the last width in W is 1), and indices 0 to 254 fit.
constexpr int kObjectsPerStream = 255;

// Information strings are PDFDocEncoding (ASCII here) or UTF-16BE with a byte order mark; XMP is UTF-8.
std::string InfoToUtf8(const std::string &value)
{
    // Only a leading FE FF byte order mark means UTF-16BE; shorter strings or strings without it
    // are returned unchanged, and the two mark bytes are dropped before decoding.
    if (value.size() < 2 || value[0] != '\xFE' || value[1] != '\xFF')
        return value;
    return Utf16BEToUtf8(std::string_view(value).substr(2));
}

// Smallest count of big-endian bytes holding value, from 1 to 4: 255 needs 1, 256 needs 2, 70000
// needs 3. SaveCompressed uses it as the middle field width of its cross-reference rows.
int BytesFor(uint64_t value)
{
    if (value < 0x100)
        return 1;
    if (value < 0x10000)
        return 2;
    if (value < 0x1000000)
        return 3;
    return 4;
}

// Writes the low `bytes` bytes of value, most significant first: 0x1234 with 3 bytes gives 00 12
// 34.
void AppendBigEndian(std::string &out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// Returns 16 raw bytes in the random UUID layout, not text; PDFGUIDText formats them.
std::string PDFNewGUID()
{
    std::string bytes;
    try {
        bytes = platform::RandomBytes(16);
    } catch (const std::runtime_error &) {
        // A system without getrandom still gets an identifier, from the library's generator.
        bytes.assign(16, '\0');
        std::random_device device;
        for (char &c : bytes)
            c = static_cast<char>(device() & 0xFF);
    }
    // Fixing the high nibble of byte 6 and the top two bits of byte 8 leaves the other 122 bits
    // random.
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80); // variant 1
    return bytes;
}

// Lower-case hex, two digits per byte, with a hyphen before bytes 4, 6, 8 and 10, so 16 bytes give
// the 36-character 8-4-4-4-12 form; other lengths are formatted the same way without a check.
std::string PDFGUIDText(const std::string &guid16)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < guid16.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        const auto c = static_cast<unsigned char>(guid16[i]);
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// The trailer dictionary exists from construction, so the methods below use m_trailer without a
// null check.
TPDFWriter::TPDFWriter() : m_trailer(std::make_unique<TPDFDictionary>()) {}
TPDFWriter::~TPDFWriter() = default;

// Takes ownership and returns the object's number, its 1-based position in m_objects: the first
// object added is number 1. Every object is written with generation 0.
int32_t TPDFWriter::AddObject(std::unique_ptr<TPDFDictionary> dictionary)
{
    TW_ASSERT(dictionary != nullptr, kUnit);
    m_objects.push_back(std::move(dictionary));
    return static_cast<int32_t>(m_objects.size());
}

// Only stores the settings; they take effect at the next save, when MakeCrypto builds the
// encryptor from them. Kind 0 means no encryption.
void TPDFWriter::SetEncryption(const std::string &ownerPassword, const std::string &userPassword, int32_t permissions,
                               int kind)
{
    TW_ASSERT(kind >= 0 && kind <= 2, kUnit);
    m_ownerPassword = ownerPassword;
    m_userPassword = userPassword;
    m_permissions = permissions;
    m_encryptionKind = kind;
}

// Resolves a reference among the registered objects: only generation 0 and numbers 1 to
// ObjectCount exist, as AddObject hands them out, and anything else throws EPDFError.
TPDFObject *TPDFWriter::Objects(int32_t number, int32_t generation)
{
    if (generation != 0 || number < 1 || number > ObjectCount())
        throw EPDFError("The PDF document being written has no object " + std::to_string(number) + " " +
                        std::to_string(generation));
    return m_objects[static_cast<size_t>(number - 1)].get();
}

// Follows the trailer's Root to the catalog, its Pages dictionary and that dictionary's Count; any
// missing link gives 0, and a fractional count is truncated.
int TPDFWriter::PageCount()
{
    auto *catalog = ResolveAs<TPDFDictionary>(m_trailer->Find("Root"));
    auto *pages = catalog ? ResolveAs<TPDFDictionary>(catalog->Find("Pages")) : nullptr;
    auto *count = pages ? ResolveAs<TPDFNumeric>(pages->Find("Count")) : nullptr;
    return count ? static_cast<int>(count->AsFloat()) : 0;
}

// These return fixed values whatever the arguments: object 0, page -1, and false.
int32_t TPDFWriter::PageObject(int) { return 0; }
int TPDFWriter::PageOfObject(int32_t) { return -1; }
bool TPDFWriter::NumberOf(const TPDFObject *, int32_t &, int32_t &) { return false; }

// Inverse of the numbering in AddObject: 0-based position index is object number index+1 with
// generation 0; positions out of range throw.
void TPDFWriter::ObjectNumber(int index, int32_t &number, int32_t &generation)
{
    if (index < 0 || index >= ObjectCount())
        throw EPDFError("The PDF document being written has no object at position " + std::to_string(index));
    number = index + 1;
    generation = 0;
}

// Ensures the trailer has an ID, creating two fresh random GUIDs when none is present, and returns
// the first string, which MakeCrypto needs. An existing ID that is not an array of exactly two
// strings throws rather than being replaced.
void TPDFWriter::EnsureDocumentID(std::string &firstID)
{
    TPDFObject *id = m_trailer->Find("ID");
    if (!id) {
        SetDocumentID(PDFNewGUID(), PDFNewGUID());
        id = m_trailer->Find("ID");
    }
    auto *array = dynamic_cast<TPDFArray *>(id);
    TPDFString *first = array && array->Count() == 2 ? dynamic_cast<TPDFString *>(array->Item(0)) : nullptr;
    if (!first || !dynamic_cast<TPDFString *>(array->Item(1)))
        throw EPDFError("The document ID is not a pair of strings");
    firstID = first->Value;
}

// Null when no encryption was set, which WriteObject and both save routines take to mean plain
// output.
std::unique_ptr<TPDFCrypto> TPDFWriter::MakeCrypto(const std::string &firstID)
{
    if (m_encryptionKind == 0)
        return nullptr;
    return TPDFCrypto::CreateForWriting(m_encryptionKind, m_ownerPassword, m_userPassword, m_permissions, firstID);
}

// With a crypto, the object is encrypted in place under its number and generation 0, written, and
// decrypted again, so the registered object keeps its plain contents and a second save starts from
// the same data; the catch block restores it when writing throws as well.
void TPDFWriter::WriteObject(std::string &stream, int32_t number, TPDFDictionary &object, const TPDFCrypto *crypto)
{
    // A stream still in the plain state is switched to pssEncoded before writing; SaveCompressed
    // hands its cross-reference rows over as pssPlain with a FlateDecode filter and writes them
    // through here.
    if (object.GetStreamState() == pssPlain)
        object.SetStreamState(pssEncoded);
    stream += std::to_string(number);
    stream += " 0 obj\n";
    if (crypto) {
        object.Encrypt(number, 0, *crypto);
        try {
            object.WriteTo(stream, this);
        } catch (...) {
            object.Decrypt(number, 0, *crypto);
            throw;
        }
        object.Decrypt(number, 0, *crypto);
    } else {
        object.WriteTo(stream, this);
    }
    stream += "endobj\n";
}

void TPDFWriter::SaveToStream(std::string &stream)
{
    // Both save routines take their offsets relative to the length on entry, so a file appended
    // after other content still gets correct offsets.
    const size_t start = stream.size();
    try {
        if (m_saveMode == smCompressed)
            SaveCompressed(stream);
        else
            SaveClassic(stream);
    } catch (...) {
        stream.resize(start); // nothing half-written stays behind
        throw;
    }
}

// Classic layout: header, each object in number order, the encryption dictionary if any, then the
// cross-reference table, the trailer and startxref.
void TPDFWriter::SaveClassic(std::string &stream)
{
    const size_t base = stream.size();
    stream += "%PDF-1.3\n";
    stream += kHeaderMark;
    std::string firstID;
    // The ID must exist before MakeCrypto, which takes its first string.
    EnsureDocumentID(firstID);
    auto crypto = MakeCrypto(firstID);
    const int32_t count = ObjectCount();
    int32_t encryptNumber = 0;
    std::unique_ptr<TPDFDictionary> encrypt;
    if (crypto) {
        encrypt = crypto->EncryptionDictionary();
        // The encryption dictionary takes the number after the last registered object and is
        // itself written without encryption.
        encryptNumber = count + 1;
        m_trailer->Set("Encrypt", std::make_unique<TPDFReference>(encryptNumber, 0));
    } else {
        // Keeps a trailer left from an earlier encrypted save from referring to an encryption
        // dictionary this save does not write.
        m_trailer->Remove("Encrypt");
    }
    std::vector<size_t> offsets;
    offsets.reserve(static_cast<size_t>(count) + 1);
    for (int32_t n = 1; n <= count; ++n) {
        offsets.push_back(stream.size() - base);
        WriteObject(stream, n, *m_objects[static_cast<size_t>(n - 1)], crypto.get());
    }
    if (encrypt) {
        offsets.push_back(stream.size() - base);
        WriteObject(stream, encryptNumber, *encrypt, nullptr);
    }
    const size_t xref = stream.size() - base;
    // One entry per written object plus the free entry 0: three objects without encryption give
    // Size 4.
    const int32_t size = static_cast<int32_t>(offsets.size()) + 1;
    stream += "xref\n0 " + std::to_string(size) + "\n";
    char entry[32];
    // Every entry is 20 bytes: ten zero-padded digits, a space, five zero-padded digits, a space,
    // the type letter, a space and a newline. Offset 1234 becomes "0000001234 00000 n ".
    std::snprintf(entry, sizeof entry, "%-10.10d %-5.5d f \n", 0, 65535);
    stream += entry;
    for (size_t offset : offsets) {
        std::snprintf(entry, sizeof entry, "%-10.10lu %-5.5d n \n", static_cast<unsigned long>(offset), 0);
        stream += entry;
    }
    // Size goes into the registered trailer itself, so it stays there after the save.
    m_trailer->Set("Size", std::make_unique<TPDFInteger>(size));
    stream += "trailer\n";
    m_trailer->WriteTo(stream, this);
    stream += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Compressed layout: objects that fit go into FlateDecode object streams, the rest are written
// directly, and a cross-reference stream takes the place of both table and trailer. That stream's
// dictionary is a clone of the trailer, so here the trailer changes at most by an added ID.
void TPDFWriter::SaveCompressed(std::string &stream)
{
    const size_t base = stream.size();
    stream += "%PDF-1.5\n";
    stream += kHeaderMark;

    // The catalog stays a top-level object. If Root is not a direct reference, catalogNumber stays
    // 0 and no object is held back on that ground.
    int32_t catalogNumber = 0;
    if (auto *root = dynamic_cast<TPDFReference *>(m_trailer->Find("Root")))
        catalogNumber = root->Number;

    // Where each object lives: in an object stream (stream number, index) or at a file offset.
    struct Place {
        // Number of the object stream holding the object; 0 means it is written directly at
        // offset.
        int32_t objectStream = 0;
        int index = 0;
        size_t offset = 0;
    };
    const int32_t registered = ObjectCount();
    // Indexed by object number, so entry 0 is unused.
    std::vector<Place> places(static_cast<size_t>(registered) + 1);

    // Object streams are registered for this save only; they are removed again at the end so
    // that saving twice gives the same file.
    struct Cleanup {
        // Cutting m_objects back to keep in the destructor removes the object streams added below
        // even when an exception leaves the function.
        TPDFWriter &writer;
        size_t keep;
        ~Cleanup() { writer.m_objects.resize(keep); }
    } cleanup{*this, m_objects.size()};

    // index collects "number offset " pairs, with offsets counted from the start of area, and area
    // the serialised members. The stream data is index followed by area, so First, the index
    // length, is where area begins.
    std::string index, area;
    int inStream = 0;
    std::vector<int32_t> members;
    // Wraps the pending members into one object stream and registers it, so it gets the next free
    // number and is later written like any top-level object. Each member's place then points at
    // that number and its position. Does nothing when no member is pending.
    auto closeStream = [&]() {
        if (inStream == 0)
            return;
        auto objectStream = TPDFDictionary::FromData(index + area);
        objectStream->AddName("Type", "ObjStm");
        objectStream->AddInteger("N", inStream);
        objectStream->AddInteger("First", static_cast<int32_t>(index.size()));
        objectStream->AddName("Filter", "FlateDecode");
        const int32_t number = AddObject(std::move(objectStream));
        for (size_t i = 0; i < members.size(); ++i)
            places[static_cast<size_t>(members[i])] = Place{number, static_cast<int>(i), 0};
        index.clear();
        area.clear();
        members.clear();
        inStream = 0;
    };
    for (int32_t n = 1; n <= registered; ++n) {
        TPDFDictionary &object = *m_objects[static_cast<size_t>(n - 1)];
        // Members are serialised here without encryption; when encryption is set, it reaches them
        // through the object stream that holds them, which WriteObject later writes with the
        // crypto.
        if (n == catalogNumber || !object.FitsObjectStream())
            continue;
        index += std::to_string(n) + " " + std::to_string(area.size()) + " ";
        object.WriteTo(area, this);
        members.push_back(n);
        if (++inStream == kObjectsPerStream)
            closeStream();
    }
    // Flushes the last, partial stream: 600 candidates give streams of 255, 255 and 90 members.
    closeStream();

    std::string firstID;
    EnsureDocumentID(firstID);
    auto crypto = MakeCrypto(firstID);
    const int32_t count = ObjectCount();
    // Room for the numbers count+1 and count+2, the most the encryption dictionary and the
    // cross-reference stream can take.
    places.resize(static_cast<size_t>(count) + 3);
    int32_t encryptNumber = 0;
    std::unique_ptr<TPDFDictionary> encrypt;
    // The trailer's keys, such as Root, Info and ID, carry over into the cross-reference stream's
    // dictionary.
    auto xrefStream =
        std::unique_ptr<TPDFDictionary>(static_cast<TPDFDictionary *>(m_trailer->Clone(nullptr).release()));
    if (crypto) {
        encrypt = crypto->EncryptionDictionary();
        encryptNumber = count + 1;
        xrefStream->Set("Encrypt", std::make_unique<TPDFReference>(encryptNumber, 0));
    } else {
        xrefStream->Remove("Encrypt");
    }

    // Every object not placed in an object stream, the object streams included, is written at a
    // recorded offset.
    for (int32_t n = 1; n <= count; ++n) {
        if (places[static_cast<size_t>(n)].objectStream != 0)
            continue;
        places[static_cast<size_t>(n)].offset = stream.size() - base;
        WriteObject(stream, n, *m_objects[static_cast<size_t>(n - 1)], crypto.get());
    }
    if (encrypt) {
        places[static_cast<size_t>(encryptNumber)].offset = stream.size() - base;
        WriteObject(stream, encryptNumber, *encrypt, nullptr);
    }
    // The cross-reference stream takes the number after everything else and has a row for itself.
    const int32_t xrefNumber = (encrypt ? encryptNumber : count) + 1;
    const size_t xrefOffset = stream.size() - base;
    places[static_cast<size_t>(xrefNumber)].offset = xrefOffset;
    // The stream's own offset is the largest in the file, so a width sized from it holds every
    // earlier offset.
    const int w = BytesFor(xrefOffset);

    std::string data;
    // Row 0 is the free entry: type 0, a zero middle field and 0xFF in the one-byte last field.
    data += '\0';
    data.append(static_cast<size_t>(w), '\0');
    data += '\xFF';
    // Rows follow in object number order, each 1 + w + 1 bytes. Type 2 rows hold the object stream
    // number and index, type 1 rows the offset and generation 0. With w = 3, an object at offset
    // 70000 gives 01 01 11 70 00.
    for (int32_t n = 1; n <= xrefNumber; ++n) {
        const Place &place = places[static_cast<size_t>(n)];
        if (place.objectStream != 0) {
            data += '\x02';
            AppendBigEndian(data, static_cast<uint64_t>(place.objectStream), w);
            data += static_cast<char>(place.index);
        } else {
            data += '\x01';
            AppendBigEndian(data, place.offset, w);
            data += '\0';
        }
    }
    xrefStream->Set("Type", std::make_unique<TPDFName>("XRef"));
    // Size counts rows 0 to xrefNumber.
    xrefStream->Set("Size", std::make_unique<TPDFInteger>(xrefNumber + 1));
    xrefStream->Set("Filter", std::make_unique<TPDFName>("FlateDecode"));
    auto widths = std::make_unique<TPDFArray>();
    widths->AddInteger(1);
    widths->AddInteger(w);
    widths->AddInteger(1);
    xrefStream->Set("W", std::move(widths));
    xrefStream->SetStreamData(std::move(data), pssPlain);
    // Written without encryption; startxref then points at its offset.
    WriteObject(stream, xrefNumber, *xrefStream, nullptr);
    stream += "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
}

// Builds an XMP metadata stream from the trailer's Info dictionary and ID, registers it as a new
// object and links it from the catalog. Level 0 or less does nothing; levels 2 and 3 add a PDF/A
// part 1 identification with conformance A or B. Each call adds another stream.
void TPDFWriter::AddMetadata(int level)
{
    if (level <= 0)
        return;
    TW_ASSERT(level <= 3, kUnit);
    auto *info = ResolveAs<TPDFDictionary>(m_trailer->Find("Info"));
    // A missing Info, a missing key or a value that is not a string gives an empty string;
    // UTF-16BE values are converted to UTF-8 and escaped for XML.
    auto text = [&](const char *key) -> std::string {
        auto *s = info ? ResolveAs<TPDFString>(info->Find(key)) : nullptr;
        return s ? PDFHtmlEscape(InfoToUtf8(s->Value)) : std::string();
    };
    std::string date;
    // CreationDate is reformatted into the date form XMP uses; a string that does not parse leaves
    // date empty, and both date elements are then left out.
    if (auto *created = info ? ResolveAs<TPDFString>(info->Find("CreationDate")) : nullptr) {
        TPDFDateTime parsed;
        if (TPDFDateTime::Parse(created->Value, parsed)) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2d", parsed.Year, parsed.Month,
                          parsed.Day, parsed.Hour, parsed.Minute, parsed.Second);
            date = buffer;
            // Bias counts minutes: 0 gives "Z", 90 gives "+01:30", -300 gives "-05:00".
            if (parsed.Bias == 0) {
                date += 'Z';
            } else {
                const int offset = parsed.Bias < 0 ? -parsed.Bias : parsed.Bias;
                std::snprintf(buffer, sizeof buffer, "%c%2.2d:%2.2d", parsed.Bias > 0 ? '+' : '-', offset / 60,
                              offset % 60);
                date += buffer;
            }
        }
    }
    std::string documentID, instanceID;
    if (auto *id = dynamic_cast<TPDFArray *>(m_trailer->Find("ID")); id && id->Count() == 2) {
        auto *first = dynamic_cast<TPDFString *>(id->Item(0));
        auto *second = dynamic_cast<TPDFString *>(id->Item(1));
        // Only 16-byte strings are written, as "uuid:" and the 36-character form; the first ID
        // string is the document ID, the second the instance ID.
        if (first && first->Value.size() == 16)
            documentID = "uuid:" + PDFGUIDText(first->Value);
        if (second && second->Value.size() == 16)
            instanceID = "uuid:" + PDFGUIDText(second->Value);
    }

    std::string x;
    x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    x += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
    // Keywords fills both pdf:Keywords and dc:subject; Subject goes to dc:description.
    x += "<pdf:Producer>" + text("Producer") + "</pdf:Producer>\n";
    x += "<pdf:Keywords>" + text("Keywords") + "</pdf:Keywords>\n";
    x += "</rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">\n";
    if (!date.empty()) {
        x += "<xap:CreateDate>" + date + "</xap:CreateDate>\n";
        x += "<xap:MetadataDate>" + date + "</xap:MetadataDate>\n";
    }
    x += "</rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    x += "<dc:format>application/pdf</dc:format>\n";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text("Title") + "</rdf:li></rdf:Alt></dc:title>\n";
    x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text("Subject") +
         "</rdf:li></rdf:Alt></dc:description>\n";
    x += "<dc:creator><rdf:Seq><rdf:li>" + text("Author") + "</rdf:li></rdf:Seq></dc:creator>\n";
    x += "<dc:subject><rdf:Bag><rdf:li>" + text("Keywords") + "</rdf:li></rdf:Bag></dc:subject>\n";
    x += "</rdf:Description>\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:xapMM=\"http://ns.adobe.com/xap/1.0/mm/\">\n";
    if (!documentID.empty())
        x += "<xapMM:DocumentID>" + documentID + "</xapMM:DocumentID>\n";
    if (!instanceID.empty())
        x += "<xapMM:InstanceID>" + instanceID + "</xapMM:InstanceID>\n";
    x += "</rdf:Description>\n";
    if (level >= 2) {
        x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
        x += "<pdfaid:part>1</pdfaid:part>\n";
        x += std::string("<pdfaid:conformance>") + (level == 2 ? "A" : "B") + "</pdfaid:conformance>\n";
        x += "</rdf:Description>\n";
    }
    x += "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";

    auto metadata = TPDFDictionary::FromData(std::move(x));
    metadata->AddName("Type", "Metadata");
    metadata->AddName("Subtype", "XML");
    const int32_t number = AddObject(std::move(metadata));
    // Without a catalog reachable through Root, the stream stays registered but nothing links it.
    if (auto *catalog = ResolveAs<TPDFDictionary>(m_trailer->Find("Root")))
        catalog->Set("Metadata", std::make_unique<TPDFReference>(number, 0));
}
