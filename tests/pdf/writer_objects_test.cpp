// Object model, filters, MD5 and the security handler: byte-exact serialisation rules.
#include "../support/ThrowMessage.h"
#include "base/Assert.h"
#include "crypto/MD5.h"
#include "pdf/PDFCrypto.h"
#include "pdf/PDFObjects.h"
#include "pdf/PDFStreams.h"
#include "platform/RandomBytes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Text calls ToString on any object, so each expectation below compares the whole serialised form,
// including the trailing separator the object adds itself.
template <class T> std::string Text(const T &object) { return object.ToString(); }

// The cases pin the digit rule: at most six digits in all (the leading zero of values below one
// counts), trailing zeros dropped. An integer part longer than that is kept whole and rounded, so
// 1234567.8 gives 1234568 and 99999.94 keeps one decimal.
TEST(WriterNumbers, RealTextFollowsTheDigitRule)
{
    struct Case {
        long double value;
        const char *text;
    } cases[] = {
        {595.28L, "595.28"},      {0.5L, "0.5"},       {12, "12"},
        {1234567.8L, "1234568"},  {841.89L, "841.89"}, {0, "0"},
        {-3.25L, "-3.25"},        {100000, "100000"},  {99999.94L, "99999.9"},
        {0.12345678L, "0.12346"}, {-0.004L, "-0.004"}, {1.0L / 3, "0.33333"},
    };
    // On failure the value is printed as a double so the broken case can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(PDFRealText(c.value), c.text) << static_cast<double>(c.value);
    // PDFRealText gives bare text; wrapping the value in TPDFReal adds the single trailing space.
    EXPECT_EQ(Text(TPDFReal(595.28L)), "595.28 ");
}

// Each scalar's text ends with exactly one space, so serialised objects can be concatenated and
// still read as separate tokens.
TEST(WriterSerialisation, ScalarsEndWithOneSeparator)
{
    EXPECT_EQ(Text(TPDFBoolean(true)), "true ");
    EXPECT_EQ(Text(TPDFBoolean(false)), "false ");
    EXPECT_EQ(Text(TPDFInteger(-42)), "-42 ");
    EXPECT_EQ(Text(TPDFReference(12, 3)), "12 3 R ");
    EXPECT_EQ(Text(TPDFNull()), "null ");
    EXPECT_EQ(Text(TPDFCommand("BT")), "BT ");
    // The input is built with an explicit length of 3 so the leading zero byte is kept; each byte
    // becomes two upper-case hex digits.
    EXPECT_EQ(Text(TPDFHexString(std::string("\x00\xAB\x7f", 3))), "<00AB7F> ");
}

// Parentheses, angle brackets and backslash are escaped with a backslash, the five control
// characters get their letter escapes, and any other byte, including one above 0x7F, is written
// raw.
TEST(WriterSerialisation, LiteralStringEscapes)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "(plain) "},
        {"a(b)c", "(a\\(b\\)c) "},
        {"<x>", "(\\<x\\>) "},
        {"back\\slash", "(back\\\\slash) "},
        {"\b\t\n\f\r", "(\\b\\t\\n\\f\\r) "},
        {std::string("\x01\xE9", 2), std::string("(\x01\xE9) ", 5)},
        {"", "() "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text(TPDFString(c.in)), c.out) << c.in;
}

// Only '#', delimiter characters and bytes below 0x20 become #XX with upper-case hex; the cases
// show which bytes stay literal.
TEST(WriterSerialisation, NameEscapes)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Type", "/Type "},
        {"with space", "/with space "}, // a space stays as it is
        {"a/b", "/a/b "},               // and so does a slash
        {"a#b", "/a#23b "},
        {"()<>[]{}", "/#28#29#3C#3E#5B#5D#7B#7D "},
        {std::string("\x01\x1F", 2), "/#01#1F "},
        {"\xC3\xA9", "/\xC3\xA9 "}, // bytes >= 0x80 unchanged
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text(TPDFName(c.in)), c.out) << c.in;
}

TEST(WriterSerialisation, Arrays)
{
    TPDFArray empty;
    // An empty array prints two spaces between its brackets, while a filled one prints one space
    // before the closing bracket, as the nested case below also shows.
    EXPECT_EQ(Text(empty), "[  ] ");
    TPDFArray box;
    box.AddInteger(0);
    box.AddInteger(0);
    box.AddReal(595.28L);
    box.AddReal(841.89L);
    EXPECT_EQ(Text(box), "[ 0 0 595.28 841.89 ] ");
    TPDFArray nested;
    nested.AddName("PDF");
    nested.Add(std::make_unique<TPDFArray>());
    EXPECT_EQ(Text(nested), "[ /PDF [  ] ] ");
}

// Each entry goes on its own line. A name value follows its key directly, as in /Type/Page; other
// values follow after one space, with their trailing space dropped. A nested dictionary opens on
// the key's line and closes with its own >> line.
TEST(WriterSerialisation, DictionaryLines)
{
    TPDFDictionary page;
    page.AddName("Type", "Page");
    auto box = std::make_unique<TPDFArray>();
    box->AddInteger(0);
    box->AddInteger(0);
    box->AddReal(595.28L);
    box->AddReal(841.89L);
    page.Add("MediaBox", std::move(box));
    page.AddReference("Parent", 2);
    auto resources = std::make_unique<TPDFDictionary>();
    auto procSet = std::make_unique<TPDFArray>();
    procSet->AddName("PDF");
    resources->Add("ProcSet", std::move(procSet));
    page.Add("Resources", std::move(resources));
    EXPECT_EQ(Text(page), "<<\n/Type/Page\n/MediaBox [ 0 0 595.28 841.89 ]\n/Parent 2 0 R\n"
                          "/Resources <<\n/ProcSet [ /PDF ]\n>>\n>>\n");
}

// Add appends even when the key exists, so the dictionary can hold duplicates; lookups and Set act
// on the first match.
TEST(WriterDictionary, KeysLookupAndReplace)
{
    TPDFDictionary d;
    d.AddInteger("A", 1);
    d.AddInteger("A", 2);
    EXPECT_EQ(d.Count(), 2);
    // After two Adds of "A", FindAs returns the first entry, whose value is 1.
    EXPECT_EQ(d.FindAs<TPDFInteger>("A")->Value, 1); // the first entry wins
    d.AddInteger("B", 3);
    // Set keeps the entry's position, so Key(0) is still "A". A missing key is appended instead:
    // "C" lands at index 3, after A, A and B.
    d.Set("A", std::make_unique<TPDFInteger>(9)); // replaced in place
    EXPECT_EQ(d.Key(0), "A");
    EXPECT_EQ(d.FindAs<TPDFInteger>("A")->Value, 9);
    d.Set("C", std::make_unique<TPDFName>("X"));
    EXPECT_EQ(d.Key(3), "C");
    EXPECT_EQ(d.NameOf("C"), "X");
    // NameOf gives an empty string when the value is not a name; here "B" holds an integer.
    EXPECT_EQ(d.NameOf("B"), "");
    EXPECT_TRUE(d.Remove("B"));
    EXPECT_FALSE(d.Has("B"));
    // Null children are rejected with EInternalError by both dictionaries and arrays.
    EXPECT_THROW(d.Add("D", nullptr), EInternalError);
    TPDFArray a;
    EXPECT_THROW(a.Add(nullptr), EInternalError);
}

TEST(WriterDictionary, StreamStates)
{
    TPDFDictionary plain;
    // A dictionary without stream data is in the none state, and no state change is allowed for
    // it.
    EXPECT_EQ(ThrowMessage([&] { plain.SetStreamState(pssEncoded); }), "No stream present.");
    // FromData starts in the plain state. Serialising requires the encoded state, and a stream
    // dictionary does not fit an object stream.
    auto stream = TPDFDictionary::FromData("hello hello hello hello hello");
    EXPECT_EQ(stream->GetStreamState(), pssPlain);
    EXPECT_EQ(ThrowMessage([&] { stream->SetStreamState(pssNone); }), "No stream present.");
    EXPECT_EQ(ThrowMessage([&] { stream->ToString(); }), "Stream not encoded before serializing");
    EXPECT_FALSE(stream->FitsObjectStream());

    // No filter: encoding only sets the length.
    stream->AddInteger("Length", 0);
    stream->AddName("Other", "X");
    // With no Filter the data stays as it is; Length becomes its byte count: five words of 5 bytes
    // plus 4 spaces give 29.
    stream->SetStreamState(pssEncoded);
    EXPECT_EQ(stream->Key(0), "Length"); // replaced in place, not appended
    EXPECT_EQ(stream->FindAs<TPDFInteger>("Length")->Value, 29);
    // Serialised layout: the dictionary, then "stream\n", the raw bytes, and "\nendstream\n".
    EXPECT_EQ(stream->ToString(), "<<\n/Length 29\n/Other/X\n>>\nstream\nhello hello hello hello hello\nendstream\n");
}

TEST(WriterDictionary, FilterArrayIsAppliedLastToFirst)
{
    // Decoding in array order must restore the data, so Flate (listed first) runs last.
    class Reverse : public TPDFStreamFilter {
    public:
        std::string Decode(const std::string &d, const TPDFDictionary *) const override
        {
            return {d.rbegin(), d.rend()};
        }
        std::string Encode(const std::string &d) const override { return {d.rbegin(), d.rend()}; }
        bool CanEncode() const override { return true; }
    };
    // Registering under a name makes the filter reachable from a /Filter array entry with that
    // name.
    RegisterPDFStreamFilter("TestReverse", std::make_shared<Reverse>());
    auto stream = TPDFDictionary::FromData("abcdef");
    auto filters = std::make_unique<TPDFArray>();
    filters->AddName("FlateDecode");
    filters->AddName("TestReverse");
    stream->Add("Filter", std::move(filters));
    // Encoding walks the array from the end: TestReverse turns "abcdef" into "fedcba", then Flate
    // compresses that.
    stream->SetStreamState(pssEncoded);
    EXPECT_EQ(stream->StreamData, TPDFSCFlate::Deflate("fedcba"));
    // Decoding walks the array in order: Flate first, then the reversal, giving back "abcdef".
    // Returning to the plain state stores the decoded bytes in StreamData.
    EXPECT_EQ(stream->DecodedStreamData(), "abcdef");
    stream->SetStreamState(pssPlain);
    EXPECT_EQ(stream->StreamData, "abcdef");
}

TEST(WriterFilters, RegistryMessages)
{
    // Every listed standard name resolves to a filter. ASCII85Decode and RunLengthDecode decode
    // only: PDFEncode raises EInternalError for them.
    EXPECT_EQ(ThrowMessage([] { PDFStreamFilter("NoSuchDecode"); }), "Unknown stream filter: NoSuchDecode");
    for (const char *name : {"ASCIIHexDecode", "ASCII85Decode", "LZWDecode", "CCITTFaxDecode", "RunLengthDecode",
                             "DCTDecode", "FlateDecode"})
        EXPECT_NO_THROW(PDFStreamFilter(name)) << name;
    EXPECT_THROW(PDFEncode("ASCII85Decode", "x"), EInternalError);
    EXPECT_THROW(PDFEncode("RunLengthDecode", "x"), EInternalError);
}

TEST(WriterFilters, FlateRoundTripAndCorruptInput)
{
    std::string data;
    // (i * 7) % 251 repeats every 251 bytes, so the 100000-byte input is highly redundant and must
    // shrink when compressed.
    for (int i = 0; i < 100000; ++i)
        data += static_cast<char>((i * 7) % 251);
    const std::string packed = PDFEncode("FlateDecode", data);
    EXPECT_LT(packed.size(), data.size());
    EXPECT_EQ(PDFDecode("FlateDecode", packed, nullptr), data);
    // Empty input still encodes to Deflate("") and decodes back to an empty string.
    EXPECT_EQ(PDFEncode("FlateDecode", ""), TPDFSCFlate::Deflate(""));
    EXPECT_EQ(PDFDecode("FlateDecode", PDFEncode("FlateDecode", ""), nullptr), "");
    // Garbage and truncated input raise the same message, so a caller cannot tell the two apart.
    EXPECT_EQ(ThrowMessage([] { PDFDecode("FlateDecode", "not zlib data", nullptr); }),
              "Error with PDF FlateDecode filter");
    EXPECT_EQ(ThrowMessage([&] { PDFDecode("FlateDecode", packed.substr(0, packed.size() / 2), nullptr); }),
              "Error with PDF FlateDecode filter");
}

// Clone copies deeply and passes each reference's number and generation to the linker's Relink,
// which may change them; here every number rises by 100.
TEST(WriterObjects, CloneRemapsReferences)
{
    class Shift : public TPDFLinker {
    public:
        void Relink(int32_t &number, int32_t &) override { number += 100; }
    };
    TPDFDictionary d;
    d.AddReference("Parent", 2);
    auto kids = std::make_unique<TPDFArray>();
    kids->AddReference(5);
    d.Add("Kids", std::move(kids));
    d.AddString("T", "x");
    Shift shift;
    auto copy = d.Clone(&shift);
    EXPECT_EQ(copy->ToString(), "<<\n/Parent 102 0 R\n/Kids [ 105 0 R ]\n/T (x)\n>>\n");
    EXPECT_EQ(d.ToString(), "<<\n/Parent 2 0 R\n/Kids [ 5 0 R ]\n/T (x)\n>>\n"); // original untouched
    // A null linker copies references unchanged.
    auto plainCopy = d.Clone(nullptr);
    EXPECT_EQ(plainCopy->ToString(), d.ToString());
}

TEST(WriterObjects, HtmlMarksKeywordsNamesAndDictionaries)
{
    TPDFDictionary d;
    d.AddName("Type", "Page");
    d.AddBoolean("Flag", true);
    std::string html;
    // ToHTML appends to the string it is given; the checks look for the classes of the dictionary
    // table, name spans and keyword spans.
    d.ToHTML(html);
    EXPECT_NE(html.find("<table class=\"PDFDictionary\">"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"PDFName\">/Page</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"PDFKeyword\">true</span>"), std::string::npos);
}

// The bias is in minutes east of UTC and becomes sign, hours and minutes: -330 gives -05'30', 345
// gives +05'45'.
TEST(WriterDates, TextWithOffset)
{
    struct Case {
        int bias;
        const char *text;
    } cases[] = {
        {60, "D:20240229133705+01'00'"},
        {0, "D:20240229133705+00'00'"},
        {-330, "D:20240229133705-05'30'"},
        {345, "D:20240229133705+05'45'"},
    };
    for (const auto &c : cases) {
        TPDFDateTime date(2024, 2, 29, 13, 37, 5, 0, c.bias);
        EXPECT_EQ(date.Value, c.text);
        EXPECT_EQ(date.ToString(), std::string("(") + c.text + ") ");
        TPDFDateTime parsed;
        // Parsing the produced text restores both the bias and the identical text.
        ASSERT_TRUE(TPDFDateTime::Parse(c.text, parsed));
        EXPECT_EQ(parsed.Bias, c.bias);
        EXPECT_EQ(parsed.Value, c.text);
    }
    TPDFDateTime bad;
    // Month 13 makes the first text invalid.
    EXPECT_FALSE(TPDFDateTime::Parse("D:20241399", bad));
    EXPECT_FALSE(TPDFDateTime::Parse("yesterday", bad));
    const TPDFDateTime now = TPDFDateTime::Now();
    // 23 characters: "D:", 14 digits of date and time, a sign, and HH'MM'.
    EXPECT_EQ(now.Value.size(), 23u);
    EXPECT_EQ(now.Value.substr(0, 2), "D:");
}

TEST(WriterMD5, Rfc1321Vectors)
{
    struct Case {
        const char *in, *hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMD5::Hex(TMD5::Digest(c.in)), c.hex) << c.in;
    // Fed in pieces across block boundaries.
    TMD5 md5;
    const std::string text = cases[6].in;
    for (size_t i = 0; i < text.size(); i += 7)
        md5.Update(std::string_view(text).substr(i, 7));
    const auto digest = md5.Final();
    // Final returns 16 raw bytes, viewed as chars for Hex.
    EXPECT_EQ(TMD5::Hex(std::string_view(reinterpret_cast<const char *>(digest.data()), 16)), cases[6].hex);
}

TEST(WriterCrypto, HandlerRoundTripsThroughItsDictionary)
{
    const std::string id = "0123456789abcdef";
    for (int kind : {1, 2}) {
        // Kind 1 yields a 5-byte key and kind 2 a 16-byte key, with an empty user password and
        // permissions -4. A reader built from the written dictionary and the same id must derive
        // the same key.
        auto writer = TPDFCrypto::CreateForWriting(kind, "owner secret", "", -4, id);
        EXPECT_EQ(writer->KeyLength(), kind == 1 ? 5 : 16);
        EXPECT_EQ(writer->OwnerEntry().size(), 32u);
        EXPECT_EQ(writer->UserEntry().size(), 32u);
        auto dictionary = writer->EncryptionDictionary();
        auto reader = TPDFCrypto::CreateFromDictionary(*dictionary, id);
        EXPECT_EQ(reader->Key(), writer->Key());
        std::string data = "Tallywise counting 42";
        // Bytes are encrypted in place under the key for object 7, generation 0; the reader's
        // DecryptBytes with the same numbers restores them.
        writer->EncryptBytes(7, 0, data);
        EXPECT_NE(data, "Tallywise counting 42");
        reader->DecryptBytes(7, 0, data);
        EXPECT_EQ(data, "Tallywise counting 42");
        // Another object number gives another key stream.
        EXPECT_NE(writer->ObjectKey(7, 0), writer->ObjectKey(8, 0));
    }
}

TEST(WriterCrypto, ReaderRefusesUserPasswordsAndUnknownMethods)
{
    const std::string id = "0123456789abcdef";
    // A reader built from the dictionary refuses any non-empty user password.
    auto withPassword = TPDFCrypto::CreateForWriting(2, "o", "user", -4, id)->EncryptionDictionary();
    EXPECT_EQ(ThrowMessage([&] { TPDFCrypto::CreateFromDictionary(*withPassword, id); }),
              "The document is protected by a password");
    struct Case {
        const char *key;
        int value;
    } cases[] = {{"R", 4}, {"V", 4}, {"Length", 36}, {"Length", 136}};
    for (const auto &c : cases) {
        auto d = TPDFCrypto::CreateForWriting(2, "o", "", -4, id)->EncryptionDictionary();
        // Set replaces the entry in place, so each case changes just one field; a changed R or V,
        // or a Length of 36 or 136, is refused as unsupported.
        d->Set(c.key, std::make_unique<TPDFInteger>(c.value));
        EXPECT_EQ(ThrowMessage([&] { TPDFCrypto::CreateFromDictionary(*d, id); }),
                  "The document is encrypted with a method that is not supported")
            << c.key << " " << c.value;
    }
    // A 40-bit key announced through version 2 / revision 3 is accepted too.
    auto owner = TPDFCrypto::ComputeOwnerEntry("o", "", 3, 5);
    // The key is derived from the user password, the owner entry, the permissions, the id,
    // revision 3 and a 5-byte length, i.e. 40 bits.
    auto key = TPDFCrypto::ComputeKey("", owner, -4, id, 3, 5);
    TPDFDictionary d;
    d.AddName("Filter", "Standard");
    d.AddInteger("V", 2);
    d.AddInteger("R", 3);
    d.AddInteger("Length", 40);
    d.AddNew<TPDFString>("O", owner);
    d.AddNew<TPDFString>("U", TPDFCrypto::ComputeUserEntry(key, id, 3));
    d.AddInteger("P", -4);
    EXPECT_EQ(TPDFCrypto::CreateFromDictionary(d, id)->Key(), key);
}

} // namespace

TEST(WriterGUID, RandomVersionFourIdentifiersNeverRepeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string guid = PDFNewGUID();
        ASSERT_EQ(guid.size(), 16u);
        // Byte 6's high nibble must be 4 (version) and byte 8's top two bits must be binary 10
        // (variant). Across 2000 draws no value may repeat.
        EXPECT_EQ(static_cast<unsigned char>(guid[6]) >> 4, 4u) << "version";
        EXPECT_EQ(static_cast<unsigned char>(guid[8]) >> 6, 2u) << "variant";
        EXPECT_TRUE(seen.insert(guid).second) << "repeated: " << PDFGUIDText(guid);
    }
    const std::string text =
        PDFGUIDText(std::string("\x00\x11\x22\x33\x44\x55\x46\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
    // PDFGUIDText writes lower-case hex grouped 8-4-4-4-12.
    EXPECT_EQ(text, "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(WriterGUID, RandomBytesOfAnySize)
{
    // Above 256 bytes the kernel may answer in parts: every size comes back whole.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(16), std::size_t(257), std::size_t(100000)}) {
        // The result must have exactly the requested length, including zero.
        const std::string bytes = platform::RandomBytes(size);
        EXPECT_EQ(bytes.size(), size);
        if (size >= 16) {
            // Two draws of 16 bytes or more are expected to differ.
            EXPECT_NE(bytes, platform::RandomBytes(size)) << size;
            // Not left zero: a buffer of this size with under a tenth of its bytes set is no accident.
            std::size_t zeros = 0;
            for (char c : bytes)
                zeros += c == 0;
            // The bound is size / 10 + 4: a 16-byte draw may hold at most 4 zeros, and a 257-byte
            // one at most 28.
            EXPECT_LT(zeros, size / 10 + 4) << size;
        }
    }
}
