// The dataset stream format: exact bytes, RC4, round trips, files, and corrupt input.
#include "base/Assert.h"
#include "dataset/MemDataSet.h"
#include "dataset/DataSetStream.h"
#include "crypto/RC4.h"

#include "../support/TempFolder.h"
#include "../support/ThrowMessage.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns space-separated hex text into bytes, two digits per byte. Spaces are skipped anywhere, so
// "F8AC" and "F8 AC" give the same bytes. Any other character is taken as a digit without a check.
// A lone trailing digit is dropped, because a byte is only pushed after its second digit.
Bytes hex(const std::string &text)
{
    Bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ')
            continue;
        // Example: "AC" gives 0*16+10 = 10, then 10*16+12 = 172 = 0xAC; lower-case letters work
        // too, as toupper maps them first.
        value = value * 16 + static_cast<unsigned>(
                                 std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

// Wraps the shared helper so each test can compare the text of whatever the callable throws.
std::string messageOf(const std::function<void()> &f) { return ThrowMessage(f); }

TEST(StreamPrimitives, VarUIntAndVarInt)
{
    // Unsigned numbers use seven bits per byte, lowest group first, with the top bit set on every
    // byte but the last. Example: 300 is binary 10 0101100; the low group 0x2C gets the flag and
    // becomes AC, and the rest, 2, follows as 02. UINT64_MAX needs ten bytes, the last holding
    // only the 64th bit.
    const struct {
        std::uint64_t value;
        const char *bytes;
    } unsignedCases[] = {{0, "00"},
                         {1, "01"},
                         {127, "7F"},
                         {128, "80 01"},
                         {300, "AC 02"},
                         {0x12345678, "F8 AC D1 91 01"},
                         {UINT64_MAX, "FF FF FF FF FF FF FF FF FF 01"}};
    for (const auto &c : unsignedCases) {
        Bytes out;
        WriteVarUInt(out, c.value);
        EXPECT_EQ(out, hex(c.bytes)) << c.value;
        TDatasetReader reader(out);
        EXPECT_EQ(reader.ReadVarUInt(), c.value);
        // A Remaining() of zero shows the reader consumed exactly the bytes the writer produced.
        EXPECT_EQ(reader.Remaining(), 0u);
    }
    // Signed numbers shift the magnitude left by one, put the sign in bit 0, and write the result
    // as an unsigned number: 1 gives 2, -1 gives 3, and -64 gives 129 (81 01). INT64_MIN has
    // magnitude 2^63, so its shifted value 2^64+1 needs a 65th bit, which is why only it ends in
    // 02.
    const struct {
        std::int64_t value;
        const char *bytes;
    } signedCases[] = {{0, "00"},
                       {1, "02"},
                       {-1, "03"},
                       {63, "7E"},
                       {64, "80 01"},
                       {-64, "81 01"},
                       {INT64_MAX, "FE FF FF FF FF FF FF FF FF 01"},
                       {INT64_MIN + 1, "FF FF FF FF FF FF FF FF FF 01"},
                       {INT64_MIN, "81 80 80 80 80 80 80 80 80 02"}};
    for (const auto &c : signedCases) {
        Bytes out;
        WriteVarInt(out, c.value);
        EXPECT_EQ(out, hex(c.bytes)) << c.value;
        TDatasetReader reader(out);
        EXPECT_EQ(reader.ReadVarInt(), c.value);
    }
    // Strings are written as an unsigned length followed by the raw bytes; an empty string is just
    // its zero length.
    Bytes s;
    WriteString(s, "");
    WriteString(s, "abc");
    EXPECT_EQ(s, hex("00 03 61 62 63"));
}

TEST(StreamPrimitives, ReaderRefusesShortAndOverlongData)
{
    // ReadString is driven into each failure in turn: no length byte at all; a length whose
    // continuation byte is missing; a length of 5 with only 2 bytes behind it; a tenth byte
    // carrying more than the one bit left for a 64-bit value; and a number running on into an
    // eleventh byte.
    const struct {
        const char *bytes;
        const char *message;
    } cases[] = {{"", "Stream read error"},
                 {"80", "Stream read error"},
                 {"05 61 62", "Stream read error"},
                 {"FF FF FF FF FF FF FF FF FF 02", "Cannot load dataset: number too large"},
                 {"FF FF FF FF FF FF FF FF FF 81 01", "Cannot load dataset: number too long"}};
    for (const auto &c : cases) {
        Bytes data = hex(c.bytes);
        TDatasetReader reader(data);
        EXPECT_EQ(messageOf([&] { (void)reader.ReadString(); }), c.message) << c.bytes;
    }
}

TEST(RC4, PublishedVectors)
{
    const struct {
        std::string key, plain;
        const char *cipher;
    } cases[] = {{"Key", "Plaintext", "BB F3 16 E8 D9 40 AF 0A D3"},
                 {"Wiki", "pedia", "10 21 BF 04 20"},
                 {"Secret", "Attack at dawn", "45 A0 1F 64 5F C3 5B 38 35 52 54 4B 9B F5"}};
    // Each case enciphers and compares, then deciphers with a fresh cipher of the same key, since
    // the same key stream applied twice from the start gives back the input.
    for (const auto &c : cases) {
        Bytes data(c.plain.begin(), c.plain.end());
        TRC4(c.key).Crypt(data.data(), data.size());
        EXPECT_EQ(data, hex(c.cipher)) << c.key;
        TRC4(c.key).Crypt(data.data(), data.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), c.plain);
    }
    // RFC 6229, 40-bit key 0x0102030405, key stream bytes 0..15.
    const std::uint8_t key[] = {1, 2, 3, 4, 5};
    // Enciphering zero bytes leaves the raw key stream in the buffer.
    Bytes stream(16, 0);
    // The pointer-and-length constructor takes a binary key, where the other cases pass a string.
    TRC4(key, sizeof key).Crypt(stream.data(), stream.size());
    EXPECT_EQ(stream, hex("B2 39 63 05 F0 3D C0 27 CC C3 52 4A 0A 11 18 A8"));
}

TEST(RC4, KeyLengthLimits)
{
    // Keys may be 1 to 256 bytes long; a 257-byte key and an empty key both fail an assertion in
    // the constructor.
    EXPECT_NO_THROW(TRC4(std::string(256, 'k')));
    EXPECT_EQ(messageOf([] { TRC4(std::string(257, 'k')); }), "Internal error in UnitRC4: Assertion failure");
    EXPECT_EQ(messageOf([] { TRC4(std::string()); }), "Internal error in UnitRC4: Assertion failure");
}

// Builds a four-field dataset with three fully set records: Integer, AnsiString, a Double flagged
// as key, and Currency. The rows include a negative ID, an empty name, a negative weight and
// non-ASCII UTF-8 bytes. Later tests rely on this shape and on the second record having ID -1.
IMemDataSetPtr sample()
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->AddField(mftAnsiString, "Name", mffOptional);
    ds->AddField(mftDouble, "Weight", mffOptional | mffKey);
    ds->AddField(mftCurrency, "Value", mffOptional);
    const struct {
        int id;
        const char *name;
        double weight;
        std::int64_t value;
    } rows[] = {{1, "1 cent", 2.3, 100}, {-1, "", -0.5, -20000}, {300, "Zwei Euro \xE2\x82\xAC", 8.5, 20000}};
    for (const auto &r : rows) {
        TMemRecord *rec = ds->Append();
        rec->SetInteger(0, r.id);
        rec->SetAnsiString(1, r.name);
        rec->SetDouble(2, r.weight);
        rec->SetCurrency(3, r.value);
    }
    return ds;
}

TEST(StreamFormat, ByteExactLayouts)
{
    // Every stream starts with the unsigned number 0x12345678, the same five bytes as in the
    // varint table, then the field count and the record count. An empty dataset is just those 7
    // bytes.
    EXPECT_EQ(SaveDatasetToBytes(NewMemDataSet(), ""), hex("F8 AC D1 91 01 00 00"));

    auto defs = NewMemDataSet();
    defs->AddField(mftInteger, "ID");
    defs->AddField(mftCurrency, "V", mffOptional);
    // Each field is written as a type byte, a flags byte and its name as a length-prefixed string.
    // Here that is 2 fields, followed by a record count of 0.
    EXPECT_EQ(SaveDatasetToBytes(defs, ""), hex("F8 AC D1 91 01 02 00 00 02 49 44 06 01 01 56 00"));

    auto ints = NewMemDataSet();
    ints->AddField(mftInteger, "I", mffOptional);
    for (int v : {-1, 1, 300})
        ints->Append()->SetInteger(0, v);
    ints->Append(); // null: written as 0
    // The four values follow the record count 04 as signed numbers: -1 as 03, 1 as 02, 300 as 600
    // = D8 04, and the null as 00. A null Integer therefore reads back as a set 0.
    EXPECT_EQ(SaveDatasetToBytes(ints, ""), hex("F8 AC D1 91 01 01 00 01 01 49 04 03 02 D8 04 00"));

    auto values = NewMemDataSet();
    values->AddField(mftAnsiString, "S");
    values->AddField(mftDouble, "D");
    values->AddField(mftCurrency, "C");
    TMemRecord *r = values->Append();
    r->SetAnsiString(0, "ab");
    r->SetDouble(1, 1.0);
    r->SetCurrency(2, -1);
    // One record follows. The string is its length plus its bytes, and the Double is its 8
    // little-endian IEEE bytes (1.0 ends in F0 3F). The Currency is 8 little-endian
    // two's-complement bytes, so -1 is all FF rather than a varint.
    EXPECT_EQ(SaveDatasetToBytes(values, ""), hex("F8 AC D1 91 01 03 02 00 01 53 05 00 01 44 06 00 01 43 01"
                                                  "02 61 62 00 00 00 00 00 00 F0 3F FF FF FF FF FF FF FF FF"));
}

TEST(StreamFormat, RoundTripPlainAndEnciphered)
{
    auto ds = sample();
    // The empty key means no enciphering; the other two keys exercise the cipher path.
    for (std::string key : {"", "quern", "wuz"}) {
        Bytes bytes = SaveDatasetToBytes(ds, key);
        EXPECT_EQ(bytes, SaveDatasetToBytes(ds, key)) << "enciphering twice gives identical bytes";
        if (!key.empty()) {
            Bytes plain = SaveDatasetToBytes(ds, "");
            // A fresh cipher over the whole plain stream must equal the keyed save, so the
            // header's magic number is enciphered as well.
            TRC4(key).Crypt(plain.data(), plain.size());
            EXPECT_EQ(bytes, plain) << "the whole plain stream is enciphered";
        }
        auto back = LoadDatasetFromBytes(bytes, key);
        ASSERT_EQ(back->FieldCount(), 4);
        EXPECT_EQ(back->FieldFlags(2), mffOptional | mffKey);
        EXPECT_EQ(back->FieldName(1), "Name");
        ASSERT_EQ(back->RecordCount(), 3);
        TMemRecord *a = ds->First();
        for (TMemRecord *b = back->First(); b; b = b->Next(), a = a->Next()) {
            EXPECT_EQ(b->GetInteger(0), a->GetInteger(0));
            EXPECT_EQ(b->GetAnsiString(1), a->GetAnsiString(1));
            EXPECT_EQ(b->GetDouble(2), a->GetDouble(2));
            EXPECT_EQ(b->GetCurrency(3), a->GetCurrency(3));
            // All four fields must read as set, including those flagged optional, because the
            // sample sets every field.
            for (int f = 0; f < 4; ++f)
                EXPECT_FALSE(b->IsNull(f)) << "every loaded field is set";
        }
        // Saving the loaded copy must give the same bytes again, so a load keeps everything the
        // format holds.
        EXPECT_EQ(SaveDatasetToBytes(back, key), bytes);
    }
}

TEST(StreamFormat, ExtendedTypesRoundTrip)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInt64, "L");
    ds->AddField(mftUnicodeString, "U");
    ds->AddField(mftSingle, "F");
    TMemRecord *r = ds->Append();
    r->SetInt64(0, INT64_MIN + 1);
    r->SetUnicodeString(1, u"\u00C4rger \u20AC");
    r->SetSingle(2, -1.25f);
    // The Int64, UnicodeString and Single types are checked only by a round trip, and through an
    // enciphered stream.
    auto back = LoadDatasetFromBytes(SaveDatasetToBytes(ds, "k"), "k");
    EXPECT_EQ(back->First()->GetInt64(0), INT64_MIN + 1);
    EXPECT_EQ(back->First()->GetUnicodeString(1), u"\u00C4rger \u20AC");
    EXPECT_EQ(back->First()->GetSingle(2), -1.25f);
}

TEST(StreamFormat, UnsupportedTypes)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftGUID, "G");
    // Saving a dataset with a GUID field fails as an internal error, not as a stream error.
    EXPECT_EQ(messageOf([&] { SaveDatasetToBytes(ds, ""); }), "Internal error in UnitDatasetIOOld: NOTIMPLEMENTEDYET");
    // A file is outside data: a field of a type the format cannot hold is the file's fault, refused
    // with the reason before any record is read, with or without records behind it; saving a
    // dataset built with such a field stays a programming error (above).
    const struct {
        TMemFieldType type;
        const char *name;
    } unheld[] = {{mftBoolean, "Boolean"}, {mftGUID, "GUID"}, {mftWord, "Word"}, {mftByte, "Byte"}};
    for (const auto &t : unheld) {
        // The second entry is one record with sixteen zero bytes behind it. This shows the refusal
        // comes from the field list and not from running out of data.
        for (const char *records : {"00", "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}) {
            // An Integer field "I", then the field "G" of the type.
            Bytes stream = hex("F8 AC D1 91 01 02 00 00 01 49 00 00 01 47");
            // Offset 10 is the second field's type byte. The magic takes bytes 0 to 4 and the
            // field count sits at 5. Field "I" then fills 6 to 9 with its type, flags, name length
            // and one name byte. The type's enum value is written there directly.
            stream[10] = static_cast<std::uint8_t>(t.type);
            const Bytes rest = hex(records);
            stream.insert(stream.end(), rest.begin(), rest.end());
            IMemDataSetPtr out;
            EXPECT_EQ(messageOf([&] { LoadDataset(stream, "", out); }),
                      std::string("Cannot load dataset: field \"G\": type ") + t.name +
                          " cannot be stored in a dataset file")
                << t.name;
            // Even when loading is refused, the out parameter holds a dataset, and that dataset
            // has no records.
            ASSERT_TRUE(out);
            EXPECT_EQ(out->RecordCount(), 0) << t.name;
        }
    }

    auto calc = NewMemDataSet();
    calc->AddField(mftInteger, "I");
    // A calculated field has no stored value, so saving refuses it by name even though the dataset
    // holds no records.
    calc->AddCalculatedField(mftInteger, "C", [](const TMemRecord &, int, TMemValue &, bool &) {});
    EXPECT_EQ(messageOf([&] { SaveDatasetToBytes(calc, ""); }),
              "Cannot save dataset: field \"C\" is calculated and could not be read back");
}

TEST(StreamCorruption, BadHeadersGiveClearErrors)
{
    // Traces: a fifth byte of 02 breaks the magic. FF FF FF FF 0F is 4294967295. In 01 02 00 01 41
    // 01 FF FF FF 7F 61, a string field has one record whose length, 268435455, has only one byte
    // behind it. In the last case, 80 80 80 80 10 is 2^32: magnitude 2^31 with sign 0, one past
    // the Integer maximum.
    const struct {
        const char *bytes;
        const char *message;
    } cases[] = {
        {"", "Cannot load dataset"},
        {"F8 AC D1 91 02 00 00", "Cannot load dataset"},
        {"F8 AC D1 91 01", "Stream read error"},
        {"F8 AC D1 91 01 FF FF FF FF 0F", "Cannot load dataset: field count 4294967295 exceeds the data"},
        {"F8 AC D1 91 01 01 00 02 01 41 00", "Invalid field flags."},
        {"F8 AC D1 91 01 02 00 00 01 41 00 00 01 41 00", "Fieldname already in use."},
        {"F8 AC D1 91 01 01 0B 00 01 41 00", "Invalid field/index type."},
        {"F8 AC D1 91 01 01 7F 00 01 41 00", "Cannot load dataset: unknown field type 127"},
        {"F8 AC D1 91 01 01 00 00 01 41 FF FF FF FF 0F 02",
         "Cannot load dataset: record count 4294967295 exceeds the data"},
        {"F8 AC D1 91 01 00 FF FF FF 7F", "Cannot load dataset: record count 268435455 exceeds the data"},
        {"F8 AC D1 91 01 01 02 00 01 41 01 FF FF FF 7F 61", "Stream read error"},
        {"F8 AC D1 91 01 01 00 00 01 41 01 80 80 80 80 10", "Cannot load dataset: Integer value out of range"},
    };
    // A failing case reports its own input bytes.
    for (const auto &c : cases) {
        IMemDataSetPtr out;
        EXPECT_EQ(messageOf([&] { LoadDataset(hex(c.bytes), "", out); }), c.message) << c.bytes;
        EXPECT_TRUE(out) << "the caller always receives a dataset";
    }
}

TEST(StreamCorruption, WrongKeyOrNoKey)
{
    Bytes bytes = SaveDatasetToBytes(sample(), "quern");
    for (std::string key : {"", "wuz", "quern2", "Quern"}) {
        IMemDataSetPtr out;
        // Every wrong key, no key included, fails at the header check with the same short message
        // and leaves a dataset with no fields.
        EXPECT_EQ(messageOf([&] { LoadDataset(bytes, key, out); }), "Cannot load dataset") << key;
        ASSERT_TRUE(out);
        EXPECT_EQ(out->FieldCount(), 0);
        EXPECT_EQ(out->RecordCount(), 0);
    }
}

TEST(StreamCorruption, TruncatedAtEveryPosition)
{
    // The plain save is cut and then enciphered. This equals cutting the enciphered save, because
    // the key stream starts from the same point either way.
    for (std::string key : {"", "wuz"}) {
        Bytes full = SaveDatasetToBytes(sample(), "");
        // n stays below the full size, so every cut is shorter than a complete stream and must
        // throw; n = 0 covers empty input.
        for (std::size_t n = 0; n < full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
            if (!key.empty())
                TRC4(key).Crypt(cut.data(), cut.size());
            IMemDataSetPtr out;
            bool threw = false;
            try {
                LoadDataset(cut, key, out);
            } catch (const EDatasetStreamError &) {
                threw = true;
            }
            EXPECT_TRUE(threw) << "length " << n;
            ASSERT_TRUE(out);
            // Records read before the cut may stay, at most the sample's three, and each kept
            // record must be whole.
            EXPECT_LE(out->RecordCount(), 3);
            for (TMemRecord *r = out->First(); r; r = r->Next())
                for (int f = 0; f < out->FieldCount(); ++f)
                    EXPECT_FALSE(r->IsNull(f)) << "records kept are complete";
        }
    }
}

TEST(StreamCorruption, HalfReadRecordIsDroppedEarlierOnesStay)
{
    Bytes full = SaveDatasetToBytes(sample(), "");
    // The Currency is the last field of the last record and takes 8 fixed bytes, so dropping 3
    // bytes cuts inside it.
    Bytes cut(full.begin(), full.end() - 3); // inside the third record's Currency value
    IMemDataSetPtr out;
    EXPECT_EQ(messageOf([&] { LoadDataset(cut, "", out); }), "Stream read error");
    // Only the half-read third record is dropped, so the second record, with ID -1, is the last
    // one kept.
    ASSERT_EQ(out->RecordCount(), 2);
    EXPECT_EQ(out->Last()->GetInteger(0), -1);
}

TEST(StreamCorruption, RandomBytesNeverCrash)
{
    // The fixed seed makes the 3000 rounds the same on every run.
    std::mt19937 rng(1234);
    Bytes real = SaveDatasetToBytes(sample(), "");
    int loaded = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes data;
        // One round in three is pure noise of 0 to 63 bytes; the other rounds damage the real
        // stream.
        if (round % 3 == 0) {
            data.resize(rng() % 64);
            for (auto &b : data)
                b = static_cast<std::uint8_t>(rng());
        } else {
            data = real; // a real stream with a few bytes flipped
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i)
                data[rng() % data.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
        IMemDataSetPtr out;
        try {
            LoadDataset(data, "", out);
            ++loaded;
        } catch (const EDatasetStreamError &) {
            ++refused;
        } catch (const EDatasetException &) {
            ++refused;
        }
        ASSERT_TRUE(out);
    }
    // The two counters must cover every round, so the loader throws nothing outside these two
    // exception types. More than a third of the rounds must be refused.
    EXPECT_EQ(loaded + refused, 3000);
    EXPECT_GT(refused, 1000);
}

TEST(StreamFiles, SaveAndLoadFiles)
{
    const testsupport::TempFolder folder("tw-dataset");
    const std::filesystem::path dir = folder.Path();
    const std::string file = (dir / "Official.dat").string();
    SaveDatasetToFile(file, sample(), "quern");
    IMemDataSetPtr out;
    LoadDatasetFromFile(file, "quern", out);
    EXPECT_EQ(out->RecordCount(), 3);
    // Overwriting keeps only the new content, and leaves no temporary file behind.
    auto small = NewMemDataSet();
    SaveDatasetToFile(file, small, "");
    // An empty dataset saved without a key is the 7-byte header shown in ByteExactLayouts, so no
    // old content is left behind.
    EXPECT_EQ(std::filesystem::file_size(file), 7u);
    // The data file is the only entry left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    // Streams.
    std::stringstream stream;
    SaveDataset(stream, sample(), "wuz");
    // The read position is put at the first written byte before loading.
    stream.seekg(0);
    LoadDataset(stream, "wuz", out);
    EXPECT_EQ(out->RecordCount(), 3);

    // The error texts are only checked for containing these words.
    EXPECT_NE(messageOf([&] { LoadDatasetFromFile((dir / "missing.dat").string(), "", out); }).find("Cannot open file"),
              std::string::npos);
    EXPECT_NE(messageOf([&] {
                  SaveDatasetToFile((dir / "no/such/dir/x.dat").string(), small, "");
              }).find("Cannot create file"),
              std::string::npos);
}

} // namespace
