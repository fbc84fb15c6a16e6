/*
 * Reads and writes datasets in a compact binary stream, optionally enciphered as a whole with RC4.
 * Saving first checks every field, then savePlain encodes the dataset into a plain buffer with the
 * Write* primitives. The buffer is enciphered when a key is given, and only then handed to a byte
 * vector, a stream or an atomic file write. Loading gathers all the bytes first; loadBytes
 * deciphers them into a copy, and loadPlain parses that copy through a TDatasetReader, whose final
 * position tells how many bytes the dataset used. Counts read from the data are checked against
 * the bytes left before any loop relies on them.
 */
#include "dataset/DataSetStream.h"

#include "platform/LocaleFormat.h"
#include "base/Assert.h"
#include "crypto/RC4.h"

#include "platform/AtomicFile.h"
#include "platform/InputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

// Names this unit in internal errors and assertions.
const char *const kUnit = "UnitDatasetIOOld";
constexpr std::uint64_t kMagic = 0x12345678;
// Records of a dataset without fields take no bytes, so the data cannot bound their number.
constexpr std::uint64_t kMaxRecordsWithoutFields = 1u << 20;

// Gives every malformed-content error the same "Cannot load dataset: " prefix.
[[noreturn]] void corrupt(const std::string &what) { throw EDatasetStreamError("Cannot load dataset: " + what); }

// The fewest bytes a value of the type takes in the stream; 0 for types the format cannot hold.
std::size_t minValueBytes(TMemAnyType type)
{
    // Strings and VarInts take at least one byte, and fixed-size values take their full size.
    // loadPlain adds these up per record to bound the record count.
    switch (type) {
    case mftInteger:
    case mftInt64:
    case mftAnsiString:
    case mftUnicodeString:
        return 1;
    case mftSingle:
        return 4;
    case mftDouble:
    case mftCurrency:
        return 8;
    default:
        return 0;
    }
}

// Used for Single, Double and Currency, which the stream keeps as raw bytes rather than as
// variable-length numbers.
template <class T> void appendLE(std::vector<std::uint8_t> &out, T value)
{
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // little-endian hosts only (x86-64, arm64)
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void readValue(TDatasetReader &reader, TMemRecord *record, int field, TMemAnyType type)
{
    switch (type) {
    case mftInteger: {
        const std::int64_t v = reader.ReadVarInt();
        // Integer is stored as a VarInt like Int64, so the 64-bit value read must fit in 32 bits.
        // A stored 2^31 is refused, not truncated.
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            corrupt("Integer value out of range");
        record->SetInteger(field, static_cast<std::int32_t>(v));
        break;
    }
    case mftInt64:
        record->SetInt64(field, reader.ReadVarInt());
        break;
    case mftAnsiString:
        record->SetAnsiString(field, reader.ReadString());
        break;
    case mftUnicodeString:
        record->SetUnicodeString(field, platform::utf8ToUtf16(reader.ReadString()));
        break;
    case mftSingle: {
        float v;
        // ReadBytes throws when fewer than 4 bytes remain, so v is never used unset.
        reader.ReadBytes(&v, 4);
        record->SetSingle(field, v);
        break;
    }
    case mftDouble: {
        double v;
        reader.ReadBytes(&v, 8);
        record->SetDouble(field, v);
        break;
    }
    case mftCurrency: {
        std::int64_t v;
        reader.ReadBytes(&v, 8);
        record->SetCurrency(field, v);
        break;
    }
    default:
        // Not reached for file data: loadPlain refuses types the stream cannot hold before it
        // reads any record.
        throw EInternalError(kUnit, "NOT.IMPLEMENTED.YET");
    }
}

// Returns the number of bytes the dataset took.
std::size_t loadPlain(std::span<const std::uint8_t> data, TMemDataSet &ds)
{
    TDatasetReader reader(data);
    std::uint64_t magic = 0;
    try {
        // Data too short to hold the magic counts as a wrong magic. Empty input and a wrong key
        // that garbles the first bytes therefore both give "Cannot load dataset".
        magic = reader.ReadVarUInt();
    } catch (const EDatasetStreamError &) {
        magic = 0;
    }
    if (magic != kMagic)
        throw EDatasetStreamError("Cannot load dataset");

    // Both counts are bounded by the bytes that remain before a loop uses them, so a few corrupt
    // bytes cannot ask for billions of fields or records.
    const std::uint64_t fieldCount = reader.ReadVarUInt();
    // A field definition takes at least three bytes (type, flags, name length).
    if (fieldCount > reader.Remaining() / 3)
        corrupt("field count " + std::to_string(fieldCount) + " exceeds the data");
    std::size_t minRecordBytes = 0;
    for (std::uint64_t f = 0; f < fieldCount; ++f) {
        const std::uint64_t type = reader.ReadVarUInt();
        const std::uint64_t flags = reader.ReadVarUInt();
        const std::string name = reader.ReadString();
        // Types above None are unknown. None itself passes on to AddField.
        if (type > mftNone)
            corrupt("unknown field type " + std::to_string(type));
        // A file comes from outside: a field the format cannot hold is the file's fault, refused
        // before any record (and so the dataset loaded is one that can be saved again).
        // (None is no field type at all: AddField refuses it with the dataset's own message.)
        if (type != mftNone && !StreamHoldsType(static_cast<TMemAnyType>(type)))
            corrupt("field \"" + name + "\": type " + MemTypeName(static_cast<TMemAnyType>(type)) +
                    " cannot be stored in a dataset file");
        // Only the low byte of the stored flags is kept, so 0x1FF in the data becomes 0xFF.
        ds.AddField(static_cast<TMemFieldType>(type), name, static_cast<std::uint8_t>(flags & 0xFF));
        minRecordBytes += minValueBytes(static_cast<TMemAnyType>(type));
    }

    const std::uint64_t recordCount = reader.ReadVarUInt();
    // Example: one Double field with 80 bytes left allows at most 10 records, so a count of 11
    // fails here instead of partway through. Records without fields take no bytes, so only the
    // fixed limit bounds them.
    if (fieldCount == 0 ? recordCount > kMaxRecordsWithoutFields
                        : (minRecordBytes > 0 && recordCount > reader.Remaining() / minRecordBytes))
        corrupt("record count " + std::to_string(recordCount) + " exceeds the data");
    const int fields = ds.FieldCount();
    // The type of each field is fetched once here instead of once per value.
    std::vector<TMemAnyType> types(static_cast<std::size_t>(fields));
    for (int f = 0; f < fields; ++f)
        types[static_cast<std::size_t>(f)] = static_cast<TMemAnyType>(ds.FieldType(f) & 0x7F);
    for (std::uint64_t r = 0; r < recordCount; ++r) {
        TMemRecord *record = ds.Append();
        try {
            for (int f = 0; f < fields; ++f)
                readValue(reader, record, f, types[static_cast<std::size_t>(f)]);
        } catch (...) {
            delete record; // the half-read record goes; the ones before it stay
            throw;
        }
    }
    // The position is the number of bytes the dataset took. LoadDatasetFromWholeFile compares it
    // with the file size.
    return reader.Position();
}

void savePlain(std::vector<std::uint8_t> &out, const IMemDataSetPtr &dataSet)
{
    const int fields = dataSet->FieldCount();
    // Refuse before writing anything, so a failed save leaves no partial stream behind.
    for (int f = 0; f < fields; ++f) {
        if (!StreamHoldsType(dataSet->FieldType(f)))
            throw EInternalError(kUnit, "NOTIMPLEMENTEDYET");
        // This check runs with the type check before any byte is written, so either refusal leaves
        // `out` as it was.
        if (dataSet->FieldFlags(f) & mffCalculated)
            throw EDatasetStreamError("Cannot save dataset: field \"" + dataSet->FieldName(f) +
                                      "\" is calculated and could not be read back");
    }
    WriteVarUInt(out, kMagic);
    WriteVarUInt(out, static_cast<std::uint64_t>(fields));
    for (int f = 0; f < fields; ++f) {
        // Types, flags and names go out in field order, which is the order loadPlain reads them
        // back.
        WriteVarUInt(out, dataSet->FieldType(f));
        WriteVarUInt(out, dataSet->FieldFlags(f));
        WriteString(out, dataSet->FieldName(f));
    }
    WriteVarUInt(out, static_cast<std::uint64_t>(dataSet->RecordCount()));
    // A first guess of the size (a few bytes a value), so that a large dataset is not copied over
    // and over while the buffer doubles.
    out.reserve(out.size() + static_cast<std::size_t>(dataSet->RecordCount()) * static_cast<std::size_t>(fields) * 6);
    for (TMemRecord *record = dataSet->First(); record; record = record->Next()) {
        for (int f = 0; f < fields; ++f) {
            // Each case pairs with one in readValue. Fields that passed the check above never
            // reach default.
            switch (dataSet->FieldType(f)) {
            case mftInteger:
                WriteVarInt(out, record->GetInteger(f));
                break;
            case mftInt64:
                WriteVarInt(out, record->GetInt64(f));
                break;
            case mftAnsiString:
                WriteString(out, record->GetAnsiString(f));
                break;
            case mftUnicodeString:
                WriteString(out, platform::utf16ToUtf8(record->GetUnicodeString(f)));
                break;
            case mftSingle:
                appendLE(out, record->GetSingle(f));
                break;
            case mftDouble:
                appendLE(out, record->GetDouble(f));
                break;
            case mftCurrency:
                appendLE(out, record->GetCurrency(f));
                break;
            default:
                throw EInternalError(kUnit, "NOTIMPLEMENTEDYET");
            }
        }
    }
}

std::string errnoText() { return std::strerror(errno); }

} // namespace

bool StreamHoldsType(TMemAnyType type)
{
    // readValue, savePlain and minValueBytes each have a case for exactly these types, so a type
    // added here needs a case in all three.
    return type == mftInteger || type == mftInt64 || type == mftAnsiString || type == mftUnicodeString ||
           type == mftSingle || type == mftDouble || type == mftCurrency;
}

void WriteVarUInt(std::vector<std::uint8_t> &out, std::uint64_t value)
{
    // Example: 300 is written 0xAC 0x02: the low seven bits 0x2C with the continuation bit set,
    // then 300 >> 7 = 2. A 64-bit value takes at most ten bytes.
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

void WriteVarInt(std::vector<std::uint8_t> &out, std::int64_t value)
{
    // The smallest value cannot be negated in int64, and 2|v|+1 does not fit in 64 bits. Fixed
    // bytes are written instead, and ReadVarInt recognises them by their 65th bit.
    if (value == std::numeric_limits<std::int64_t>::min()) {
        // 2^64 + 1 needs a 65th bit: the tenth group carries it.
        static const std::uint8_t kMin[] = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02};
        out.insert(out.end(), std::begin(kMin), std::end(kMin));
        return;
    }
    // Negating in uint64 avoids signed overflow. Worked values: 3 is written as 6, -3 as 7, and 0
    // as 0.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    WriteVarUInt(out, value < 0 ? magnitude * 2 + 1 : magnitude * 2);
}

void WriteString(std::vector<std::uint8_t> &out, std::string_view text)
{
    // The length counts bytes, not characters. UnicodeString values reach this as UTF-8.
    WriteVarUInt(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

std::uint64_t TDatasetReader::ReadVarUInt()
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        // Running out of bytes gives "Stream read error", while a malformed number gives "Cannot
        // load dataset" through corrupt.
        if (FPos >= FData.size())
            throw EDatasetStreamError("Stream read error");
        const std::uint8_t byte = FData[FPos++];
        // At shift 63 only bit 0 of the group still fits in 64 bits. Any other value bit means the
        // number is too large, and a continuation bit there would mean an eleventh byte.
        if (shift == 63 && (byte & 0x7E) != 0)
            corrupt("number too large");
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
        if (shift == 63)
            corrupt("number too long");
    }
}

std::int64_t TDatasetReader::ReadVarInt()
{
    // Like ReadVarUInt, but the tenth group may carry a 65th bit, which only the smallest
    // 64-bit value (2^64 + 1) uses.
    std::uint64_t v = 0;
    bool bit64 = false;
    for (int shift = 0;; shift += 7) {
        if (FPos >= FData.size())
            throw EDatasetStreamError("Stream read error");
        const std::uint8_t byte = FData[FPos++];
        // Here bit 1 of the tenth group is also allowed and read as the 65th bit. Bits above it
        // are refused.
        if (shift == 63) {
            if ((byte & 0x7C) != 0)
                corrupt("number too large");
            bit64 = (byte & 2) != 0;
        }
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            break;
        if (shift == 63)
            corrupt("number too long");
    }
    // With the 65th bit set, the low 64 bits must be exactly 1, which only the smallest int64
    // produces. Any other value would need more than 64 bits as a signed number.
    if (bit64) {
        if (v != 1)
            corrupt("number too large");
        return std::numeric_limits<std::int64_t>::min();
    }
    // Undoes the sign folding: 7 gives half 3 with the low bit set, so -3; 6 gives 3. v >> 1
    // always fits in int64, so the negation cannot overflow.
    const auto half = static_cast<std::int64_t>(v >> 1);
    return (v & 1) ? -half : half;
}

std::string TDatasetReader::ReadString()
{
    const std::uint64_t length = ReadVarUInt();
    // The length is checked against what remains before the string is built, so a corrupt length
    // never leads to a huge allocation.
    if (length > Remaining())
        throw EDatasetStreamError("Stream read error");
    std::string text(reinterpret_cast<const char *>(FData.data() + FPos), static_cast<std::size_t>(length));
    FPos += static_cast<std::size_t>(length);
    return text;
}

void TDatasetReader::ReadBytes(void *target, std::size_t count)
{
    if (count > Remaining())
        throw EDatasetStreamError("Stream read error");
    std::memcpy(target, FData.data() + FPos, count);
    FPos += count;
}

namespace {

std::size_t loadBytes(std::span<const std::uint8_t> data, const std::string &key, IMemDataSetPtr &out)
{
    // `out` gets its new dataset first, so after a failure the caller holds the records read
    // before the bad one.
    out = NewMemDataSet();
    if (key.empty())
        return loadPlain(data, *out->Impl());
    // Deciphering works on a copy because the caller's span is read-only. RC4 under the same key
    // turns the enciphered bytes back into the plain ones.
    std::vector<std::uint8_t> plain(data.begin(), data.end());
    TRC4 rc4(key);
    rc4.Crypt(plain.data(), plain.size());
    return loadPlain(plain, *out->Impl());
}

std::vector<std::uint8_t> readFileBytes(const std::string &fileName)
{
    // errno is cleared so errnoText describes this open or read, not an earlier failure.
    errno = 0;
    std::ifstream in = platform::OpenInputFile(fileName);
    if (!in)
        throw EDatasetStreamError("Cannot open file \"" + fileName + "\": " + errnoText());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EDatasetStreamError("Cannot read file \"" + fileName + "\": " + errnoText());
    return bytes;
}

} // namespace

void LoadDataset(std::span<const std::uint8_t> data, const std::string &key, IMemDataSetPtr &out)
{
    loadBytes(data, key, out);
}

void LoadDataset(std::istream &stream, const std::string &key, IMemDataSetPtr &out)
{
    // bad() marks a failed read, not the end of the data, so reaching the end is no error.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        // `out` still gets an empty dataset before the throw, as promised for failures.
        out = NewMemDataSet();
        throw EDatasetStreamError("Stream read error");
    }
    LoadDataset(bytes, key, out);
}

IMemDataSetPtr LoadDatasetFromBytes(std::span<const std::uint8_t> data, const std::string &key)
{
    IMemDataSetPtr out;
    LoadDataset(data, key, out);
    return out;
}

void SaveDataset(std::vector<std::uint8_t> &out, const IMemDataSetPtr &dataSet, const std::string &key)
{
    TW_ASSERT(dataSet != nullptr, kUnit);
    std::vector<std::uint8_t> plain;
    savePlain(plain, dataSet);
    // Enciphering covers the whole plain buffer, magic included, so on load a wrong key shows up
    // as a wrong magic.
    if (!key.empty()) {
        TRC4 rc4(key);
        rc4.Crypt(plain.data(), plain.size());
    }
    // `out` is appended to, not cleared, so bytes already in it stay in front.
    out.insert(out.end(), plain.begin(), plain.end());
}

void SaveDataset(std::ostream &stream, const IMemDataSetPtr &dataSet, const std::string &key)
{
    std::vector<std::uint8_t> bytes;
    SaveDataset(bytes, dataSet, key);
    stream.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check after the single write covers both a partial write and a failed one.
    if (!stream)
        throw EDatasetStreamError("Stream write error");
}

std::vector<std::uint8_t> SaveDatasetToBytes(const IMemDataSetPtr &dataSet, const std::string &key)
{
    std::vector<std::uint8_t> bytes;
    SaveDataset(bytes, dataSet, key);
    return bytes;
}

void LoadDatasetFromFile(const std::string &fileName, const std::string &key, IMemDataSetPtr &out)
{
    // `out` is set before the file is read, so a file that cannot be opened still leaves an empty
    // dataset.
    out = NewMemDataSet();
    LoadDataset(readFileBytes(fileName), key, out);
}

void LoadDatasetFromWholeFile(const std::string &fileName, const std::string &key, IMemDataSetPtr &out)
{
    out = NewMemDataSet();
    const std::vector<std::uint8_t> bytes = readFileBytes(fileName);
    const std::size_t used = loadBytes(bytes, key, out);
    // Example: a 100-byte file whose dataset ends at byte 96 fails with "4 bytes follow the last
    // record", although LoadDatasetFromFile would take it. The records are already in `out` when
    // this is raised.
    if (used < bytes.size())
        throw EDatasetStreamError("Cannot load dataset: " + std::to_string(bytes.size() - used) +
                                  " bytes follow the last record");
}

void SaveDatasetToFile(const std::string &fileName, const IMemDataSetPtr &dataSet, const std::string &key)
{
    std::vector<std::uint8_t> bytes;
    // Encoding finishes before the file is touched, so a dataset that cannot be saved leaves the
    // file as it was.
    SaveDataset(bytes, dataSet, key);
    // A replaced file keeps its permissions; a new one is readable by all.
    std::error_code ec;
    const auto status = std::filesystem::status(fileName, ec);
    // A file with mode 0600 is replaced with mode 0600. When there is no file, or its status
    // cannot be read, 0644 is used. The mask keeps only the permission bits.
    const unsigned mode =
        !ec && std::filesystem::exists(status) ? static_cast<unsigned>(status.permissions()) & 07777 : 0644;
    try {
        platform::WriteFileAtomically(
            fileName, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), mode);
    } catch (const std::runtime_error &e) {
        // Failures of the atomic write are raised again as stream errors that name the file.
        throw EDatasetStreamError("Cannot create file \"" + fileName + "\": " + e.what());
    }
}
