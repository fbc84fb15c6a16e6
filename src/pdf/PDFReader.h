// TPDFReader: a PDF document read from memory into the object model.
//
// The whole file is kept as bytes (SaveToStream writes them back unchanged). Opening reads the
// header, the cross-reference sections (classic tables, cross-reference streams, hybrid files and
// "Prev" chains) and the page tree; objects themselves are parsed when first asked for and then
// kept. Objects inside an object stream are all parsed when the first of them is asked for.
// Everything read from the file is bounded by the file itself: counts cannot exceed what the bytes
// can hold, reference cycles and over-deep nesting are errors, never a hang or a crash.
#pragma once

#include "pdf/PDFError.h"

#include "pdf/PDFObjects.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TPDFCrypto;

// A fault in a PDF file; the message names it.
class EPDFReaderError : public EPDFError {
public:
    using EPDFError::EPDFError;
};

// A page rectangle in PDF points, normalised so that Left <= Right and Bottom <= Top.
struct TPDFRect {
    double Left = 0, Bottom = 0, Right = 0, Top = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Top - Bottom; }
};

class TPDFReader : public TPDFCollection {
public:
    // Copies the bytes; fails with the message of the first fault found. An encrypted document
    // opens with its user or its owner password (UTF-8; empty for the usual documents that only
    // restrict printing or copying).
    explicit TPDFReader(std::string_view bytes, const std::string &password = {});
    static std::unique_ptr<TPDFReader> FromFile(const std::string &fileName, const std::string &password = {});
    ~TPDFReader() override;

    TPDFObject *Objects(int32_t number, int32_t generation) override;
    int PageCount() override { return static_cast<int>(m_pages.size()); }
    TPDFDictionary &Trailer() override { return *m_trailer; }
    int ObjectCount() const override;
    void SaveToStream(std::string &stream) override { stream += m_data; }
    int32_t PageObject(int page) override;
    int PageOfObject(int32_t number) override;
    bool NumberOf(const TPDFObject *object, int32_t &number, int32_t &generation) override;
    void ObjectNumber(int index, int32_t &number, int32_t &generation) override;

    // The digits of "%PDF-1.4" or "%PDF-2.0".
    int MajorVersion() const { return m_majorVersion; }
    int MinorVersion() const { return m_minorVersion; }
    // The fault of the cross-reference data or trailer that made the reader find the objects by
    // scanning the file, as other readers do; "" when the file opened as it says.
    const std::string &Damage() const { return m_damage; }
    bool Encrypted() const { return m_crypto != nullptr; }
    const TPDFCrypto *Crypto() const { return m_crypto.get(); }
    const std::string &Bytes() const { return m_data; }

    // Pages, 0-based.
    TPDFDictionary *Page(int page) const;
    // The crop box (within the media box) or the media box.
    TPDFRect PageBox(int page) const;
    TPDFRect MediaBox(int page) const;
    // 0, 90, 180 or 270 (clockwise, as "Rotate").
    int PageRotation(int page) const;
    // The page's resources, inherited through the page tree; nullptr when there are none.
    TPDFDictionary *PageResources(int page) const;

    // A stream's data with its filters undone ("Filter" and "DecodeParms" may be references).
    // With stopBeforeImageFilter, a final "DCTDecode", "JPXDecode" or "JBIG2Decode" is left in place
    // and its name returned in *imageFilter, so that image code can decode those pictures itself.
    std::string StreamData(const TPDFDictionary &stream, bool stopBeforeImageFilter = false,
                           std::string *imageFilter = nullptr);

    // How many object streams have been parsed so far (each is parsed once).
    int ObjectStreamsParsed() const { return m_objectStreamsParsed; }

private:
    struct Entry {
        enum Kind : uint8_t { Unset = 0, Free, Offset, InStream };
        Kind kind = Unset;
        int32_t generation = 0;
        int64_t offset = 0; // byte offset, or the object stream's number
        int32_t index = 0;  // position inside the object stream
    };
    struct PageInfo {
        TPDFDictionary *dictionary = nullptr;
        int32_t number = 0;
        TPDFRect mediaBox;
        TPDFRect cropBox;
        bool hasCropBox = false;
        int rotation = 0;
        TPDFDictionary *resources = nullptr;
    };

    void Open(const std::string &password);
    void ReadCrossReferences();
    // Finds every "n g obj" of the file and every trailer, and opens the document from those.
    void Rebuild();
    struct Found {
        int32_t number, generation;
        int64_t offset;
    };
    std::vector<Found> ScanObjects() const;
    int64_t FindStartXRef();
    void ReadXRefSection(int64_t offset, int depth);
    void ReadClassicXRef(std::size_t position, int depth);
    void ReadXRefStream(int64_t offset, bool isPrimary, int depth);
    void FollowPrev(const TPDFDictionary &trailer, int depth);
    void SetEntry(int64_t number, const Entry &entry);
    void MergeTrailer(const TPDFDictionary &section);
    void SetupEncryption(const std::string &password);
    void ReadPageTree();
    void WalkPages(TPDFDictionary *node, int depth, const PageInfo &inherited, std::set<const TPDFObject *> &visited,
                   int32_t number);

    // Parses "n g obj ... endobj" at an offset; checks number and generation when asked to.
    TPDFObjectPtr ParseIndirect(int64_t offset, int32_t number, int32_t generation, bool check);
    void ReadStreamData(TPDFDictionary &dictionary, std::size_t position);
    void ParseObjectStream(int32_t streamNumber);
    TPDFObject *ResolveHere(TPDFObject *object);
    int64_t IntegerOf(TPDFObject *object, bool &ok);

    std::string m_data;
    int m_majorVersion = 1;
    int m_minorVersion = 0;
    std::string m_damage;
    std::string m_password;       // what the document was opened with, for a rebuild after damage
    std::vector<Found> m_scanned; // objects found by scanning, once an offset proved wrong
    bool m_scannedOnce = false;
    std::vector<Entry> m_entries;
    std::vector<TPDFObjectPtr> m_objects;
    std::vector<uint8_t> m_parsing; // objects being parsed right now (cycle detection)
    std::unique_ptr<TPDFDictionary> m_trailer;
    std::set<int64_t> m_visitedSections;
    std::vector<PageInfo> m_pages;
    std::unique_ptr<TPDFCrypto> m_crypto;
    int32_t m_encryptNumber = -1;
    int m_objectStreamsParsed = 0;
    int64_t m_size = 0;
    TPDFNull m_null;
};
