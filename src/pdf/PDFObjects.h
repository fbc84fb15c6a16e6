// PDF object model and writer.
//
// A PDF document is held in memory as a tree of TPDFObject values. Every value knows how to write
// itself in PDF syntax; the serialisation is byte-exact and stable, because the files are compared
// byte for byte in tests and must open in every PDF reader. The same classes serve the reading side
// (TPDFReader builds these objects from a file); TPDFCollection is what reader and writer share.
//
// Byte strings are std::string (bytes, not necessarily UTF-8). A "memory stream" is a std::string
// that output is appended to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPDFCollection;
class TPDFCrypto;
class TPDFObject;
class TPDFDictionary;
class TPDFArray;

using TPDFObjectPtr = std::unique_ptr<TPDFObject>;

// Remaps references while objects of one document are copied into another (Clone).
class TPDFLinker {
public:
    virtual ~TPDFLinker() = default;
    // Replace number/generation by the ones the copy has in the target document.
    virtual void Relink(int32_t &number, int32_t &generation) = 0;
};

// The number text of a real: "." as decimal separator, at most six significant digits before
// trailing zeros are dropped (595.28, 0.5, 12, 1234568).
std::string PDFRealText(long double value);
// Name and literal-string escaping, without the leading "/" or the parentheses.
std::string PDFEscapeName(std::string_view name);
std::string PDFEscapeString(std::string_view bytes);
// Two upper-case hexadecimal digits per byte.
std::string PDFHexText(std::string_view bytes);
// Escapes &, <, > and " for markup: the ToHTML diagnostics and the XMP metadata text.
std::string PDFHtmlEscape(std::string_view text);

class TPDFObject {
public:
    virtual ~TPDFObject() = default;

    // Serialise the value; every value ends with exactly one separator character.
    virtual void WriteTo(std::string &stream, const TPDFCollection *collection) const = 0;
    // Deep copy; references are remapped through the linker when one is given.
    virtual TPDFObjectPtr Clone(TPDFLinker *linker) const = 0;
    // HTML rendering for diagnostics.
    virtual void ToHTML(std::string &out) const = 0;
    // Encrypt / decrypt the strings and stream data inside the value in place.
    virtual void Encrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto);
    virtual void Decrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto);
    // Whether the value may be stored inside an object stream.
    virtual bool FitsObjectStream() const { return false; }

    // The serialisation as a string (convenience for tests and diagnostics).
    std::string ToString(const TPDFCollection *collection = nullptr) const;
};

class TPDFBoolean : public TPDFObject {
public:
    explicit TPDFBoolean(bool value = false) : Value(value) {}
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    bool Value;
};

class TPDFNumeric : public TPDFObject {
public:
    virtual long double AsFloat() const = 0;
};

class TPDFInteger : public TPDFNumeric {
public:
    explicit TPDFInteger(int32_t value = 0) : Value(value) {}
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    long double AsFloat() const override { return Value; }
    int32_t Value;
};

class TPDFReal : public TPDFNumeric {
public:
    explicit TPDFReal(long double value = 0) : Value(value) {}
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    long double AsFloat() const override { return Value; }
    long double Value;
};

class TPDFReference : public TPDFObject {
public:
    TPDFReference(int32_t number = 0, int32_t generation = 0) : Number(number), Generation(generation) {}
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    int32_t Number;
    int32_t Generation;
};

// A literal string of bytes: "(" + escaped bytes + ") ".
class TPDFString : public TPDFObject {
public:
    explicit TPDFString(std::string value = {}) : Value(std::move(value)) {}
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    void Encrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto) override;
    void Decrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto) override;
    std::string Value;
};

// A hexadecimal string: "<" + two upper-case digits per byte + "> ".
class TPDFHexString : public TPDFString {
public:
    using TPDFString::TPDFString;
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
};

// A date string "D:YYYYMMDDHHmmSS+HH'mm'". Bias is the offset of local time from UTC in minutes
// (positive east of UTC, so one hour east gives +01'00').
class TPDFDateTime : public TPDFString {
public:
    TPDFDateTime() = default;
    TPDFDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond, int biasMinutes);
    // The current local time with the system's current offset from UTC. Fails with
    // "UNKNOWN TIMEZONE" when the offset cannot be determined.
    static TPDFDateTime Now();
    // Parses a PDF date text ("D:" optional, fields after the year optional); false when malformed.
    static bool Parse(std::string_view text, TPDFDateTime &result);
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    // Rebuilds Value from the fields.
    void UpdateText();

    uint16_t Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    int32_t Bias = 0;
};

// A name, held without its slash.
class TPDFName : public TPDFObject {
public:
    explicit TPDFName(std::string value = {}) : Value(std::move(value)) {}
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    std::string Value;
};

class TPDFNull : public TPDFObject {
public:
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
};

// An operator word of a content stream.
class TPDFCommand : public TPDFObject {
public:
    explicit TPDFCommand(std::string value = {}) : Value(std::move(value)) {}
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    std::string Value;
};

class TPDFArray : public TPDFObject {
public:
    TPDFArray() = default;
    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    void Encrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto) override;
    void Decrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto) override;

    int Count() const { return static_cast<int>(Items.size()); }
    TPDFObject *Item(int index) const; // nullptr when out of range
    // Appends an owned value (a missing value is an internal error) and returns it.
    TPDFObject *Add(TPDFObjectPtr value);
    template <class T, class... A> T *AddNew(A &&...args)
    {
        return static_cast<T *>(Add(std::make_unique<T>(std::forward<A>(args)...)));
    }
    void AddInteger(int32_t v) { AddNew<TPDFInteger>(v); }
    void AddReal(long double v) { AddNew<TPDFReal>(v); }
    void AddName(std::string v) { AddNew<TPDFName>(std::move(v)); }
    void AddReference(int32_t number, int32_t generation = 0) { AddNew<TPDFReference>(number, generation); }
    // True when the array holds a name with this value.
    bool HasName(std::string_view name) const;

    std::vector<TPDFObjectPtr> Items;
};

// Stream states of a dictionary.
enum TPDFStreamState : int {
    pssNone = 0,    // no stream
    pssEncoded = 1, // data as stored in a file (filters applied)
    pssPlain = 2,   // plain data, encoded by the "Filter" entry before writing
};

class TPDFDictionary : public TPDFObject {
public:
    TPDFDictionary() = default;
    // A stream dictionary over plain data (state pssPlain).
    static std::unique_ptr<TPDFDictionary> FromData(std::string plainData);

    void WriteTo(std::string &stream, const TPDFCollection *collection) const override;
    TPDFObjectPtr Clone(TPDFLinker *linker) const override;
    void ToHTML(std::string &out) const override;
    void Encrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto) override;
    void Decrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto) override;
    bool FitsObjectStream() const override { return StreamState == pssNone; }

    int Count() const { return static_cast<int>(Keys.size()); }
    const std::string &Key(int index) const { return Keys.at(index); }
    TPDFObject *Value(int index) const { return Values.at(index).get(); }

    // Appends an entry (a second entry with the same key is possible; lookups find the first).
    // A missing value is an internal error. Returns the value.
    TPDFObject *Add(std::string key, TPDFObjectPtr value);
    template <class T, class... A> T *AddNew(std::string key, A &&...args)
    {
        return static_cast<T *>(Add(std::move(key), std::make_unique<T>(std::forward<A>(args)...)));
    }
    void AddName(std::string key, std::string v) { AddNew<TPDFName>(std::move(key), std::move(v)); }
    void AddInteger(std::string key, int32_t v) { AddNew<TPDFInteger>(std::move(key), v); }
    void AddReal(std::string key, long double v) { AddNew<TPDFReal>(std::move(key), v); }
    void AddBoolean(std::string key, bool v) { AddNew<TPDFBoolean>(std::move(key), v); }
    void AddString(std::string key, std::string v) { AddNew<TPDFString>(std::move(key), std::move(v)); }
    void AddReference(std::string key, int32_t number, int32_t generation = 0)
    {
        AddNew<TPDFReference>(std::move(key), number, generation);
    }
    // Replaces the first entry with this key in place, or appends it when missing.
    TPDFObject *Set(const std::string &key, TPDFObjectPtr value);
    // Removes the first entry with this key; false when there was none.
    bool Remove(std::string_view key);

    int IndexOf(std::string_view key) const; // -1 when missing
    TPDFObject *Find(std::string_view key) const;
    bool Has(std::string_view key) const { return IndexOf(key) >= 0; }
    template <class T> T *FindAs(std::string_view key) const { return dynamic_cast<T *>(Find(key)); }
    // The value of a name entry, or "" when missing or not a name.
    std::string NameOf(std::string_view key) const;

    // Stream handling. Changing pssPlain to pssEncoded runs the encoders of "Filter" (a name, or an
    // array applied from the last to the first) and sets "Length"; pssEncoded to pssPlain runs the
    // decoders in array order. Any change on a dictionary without stream, or to pssNone, fails
    // with "No stream present.".
    TPDFStreamState GetStreamState() const { return StreamState; }
    void SetStreamState(TPDFStreamState state);
    // Gives the dictionary stream data in the given state (pssPlain or pssEncoded).
    void SetStreamData(std::string data, TPDFStreamState state);
    // The plain stream data, decoding a copy when the data is encoded.
    std::string DecodedStreamData() const;

    std::vector<std::string> Keys;
    std::vector<TPDFObjectPtr> Values;
    std::string StreamData;
    TPDFStreamState StreamState = pssNone;
    // One owned object that travels with the dictionary (for example a decoded image).
    std::shared_ptr<void> Attached;
};

// The abstract document shared by reader and writer.
class TPDFCollection {
public:
    virtual ~TPDFCollection() = default;
    // The object with this number and generation (fails with the collection's message otherwise).
    virtual TPDFObject *Objects(int32_t number, int32_t generation) = 0;
    virtual int PageCount() = 0;
    virtual TPDFDictionary &Trailer() = 0;
    virtual int ObjectCount() const = 0;
    virtual void SaveToStream(std::string &stream) = 0;
    // Page number (0-based) -> object number of the page dictionary; the writer answers 0.
    virtual int32_t PageObject(int page);
    // Object number -> page number (0-based), -1 when the object is no page; the writer answers -1.
    virtual int PageOfObject(int32_t number);
    // Object -> its number and generation; false (both left unset) when unknown.
    virtual bool NumberOf(const TPDFObject *object, int32_t &number, int32_t &generation);
    // Index (0-based) -> object number and generation.
    virtual void ObjectNumber(int index, int32_t &number, int32_t &generation) = 0;

    // Follows references (also chains of them) to the object; nullptr stays nullptr.
    TPDFObject *Resolve(TPDFObject *object);
    template <class T> T *ResolveAs(TPDFObject *object) { return dynamic_cast<T *>(Resolve(object)); }

    // Sets the trailer's "ID" to two hexadecimal strings. An existing "ID" that is not an array
    // of two strings fails with "The document ID is not a pair of strings".
    void SetDocumentID(const std::string &first, const std::string &second);
};

class TPDFWriter : public TPDFCollection {
public:
    enum TSaveMode : int { smClassic = 0, smCompressed = 1 };

    TPDFWriter();
    ~TPDFWriter() override;

    // Registers a top-level dictionary; numbers are given in registration order from 1.
    int32_t AddObject(std::unique_ptr<TPDFDictionary> dictionary);
    TPDFDictionary &Trailer() override { return *m_trailer; }
    // kind: 0 none, 1 RC4 40-bit (revision 2), 2 RC4 128-bit (revision 3).
    void SetEncryption(const std::string &ownerPassword, const std::string &userPassword, int32_t permissions,
                       int kind);
    // XMP metadata, levels 1 to 3; level 0 adds nothing.
    void AddMetadata(int level);
    void SetSaveMode(TSaveMode mode) { m_saveMode = mode; }
    TSaveMode SaveMode() const { return m_saveMode; }

    TPDFObject *Objects(int32_t number, int32_t generation) override;
    TPDFDictionary *Dictionary(int32_t number) { return static_cast<TPDFDictionary *>(Objects(number, 0)); }
    int PageCount() override;
    int ObjectCount() const override { return static_cast<int>(m_objects.size()); }
    void SaveToStream(std::string &stream) override;
    int32_t PageObject(int page) override;
    int PageOfObject(int32_t number) override;
    bool NumberOf(const TPDFObject *object, int32_t &number, int32_t &generation) override;
    void ObjectNumber(int index, int32_t &number, int32_t &generation) override;

private:
    void EnsureDocumentID(std::string &firstID);
    std::unique_ptr<TPDFCrypto> MakeCrypto(const std::string &firstID);
    void WriteObject(std::string &stream, int32_t number, TPDFDictionary &object, const TPDFCrypto *crypto);
    void SaveClassic(std::string &stream);
    void SaveCompressed(std::string &stream);

    std::unique_ptr<TPDFDictionary> m_trailer;
    std::vector<std::unique_ptr<TPDFDictionary>> m_objects;
    int m_encryptionKind = 0;
    std::string m_ownerPassword, m_userPassword;
    int32_t m_permissions = 0;
    TSaveMode m_saveMode = smClassic;
};

// 16 random bytes from the operating system, shaped as a version-4 GUID.
std::string PDFNewGUID();
// "uuid:" form helper: lower-case GUID text without braces (8-4-4-4-12).
std::string PDFGUIDText(const std::string &guid16);
