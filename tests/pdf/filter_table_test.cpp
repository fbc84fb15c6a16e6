// The fixed filter table, its explicit overrides and the one filter-chain walker: names and
// abbreviations, decoding independent of whether a reader was ever made, truncated data kept by
// the reader and refused for the program's own objects.
#include "pdf/PDFObjects.h"
#include "pdf/PDFReader.h"
#include "pdf/PDFStreams.h"

#include "../support/ThrowMessage.h"
#include "reader_builder.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Some kilobytes of a content stream, so that a cut deflate stream still decodes to something.
const std::string kPlain = [] {
    std::string text;
    for (int line = 0; line < 200; ++line)
        text += "BT /F1 12 Tf 72 " + std::to_string(700 - 3 * line) + " Td (line " + std::to_string(line * 37 % 101) +
                ") Tj ET\n";
    return text;
}();

// Deflates kPlain again on each call, and callers rely on the result being the same every time,
// for example when they write its size as /Length and then append a fresh copy.
std::string deflated() { return TPDFSCFlate::Deflate(kPlain); }

// A stream dictionary with the filter (a name or "[...]" of names) and the encoded data.
std::unique_ptr<TPDFDictionary> encodedStream(std::vector<std::string> filters, std::string data)
{
    auto stream = TPDFDictionary::FromData(std::move(data));
    // One filter is written as a bare name; several become an array in the order given, which is
    // the order they are applied when decoding.
    if (filters.size() == 1) {
        stream->AddName("Filter", filters[0]);
    } else {
        auto array = std::make_unique<TPDFArray>();
        for (const auto &f : filters)
            array->AddName(f);
        stream->Add("Filter", std::move(array));
    }
    // Stores the same bytes again, flagged as encoded, so that DecodedStreamData must run the
    // Filter entry over them instead of returning them as they are.
    stream->SetStreamData(stream->StreamData, pssEncoded);
    return stream;
}

// What decoding gives for a set of inputs, by filter name and through the object model.
std::vector<std::string> decodeAll()
{
    const std::string packed = deflated();
    // The first half of a valid deflate stream, used to check how truncated input is handled both
    // by full name and by the "Fl" abbreviation.
    const std::string half = packed.substr(0, packed.size() / 2);
    std::vector<std::string> out;
    for (const auto &[name, data] :
         std::vector<std::pair<std::string, std::string>>{{"FlateDecode", packed},
                                                          {"FlateDecode", half},
                                                          {"Fl", half},
                                                          {"FlateDecode", "not zlib"},
                                                          {"AHx", "48 65 6C6c 6F>"},
                                                          {"ASCIIHexDecode", "4x>"},
                                                          {"RL", std::string("\x02xyz\x80", 5)},
                                                          {"NoSuchDecode", "x"}}) {
        std::string result;
        // Each case adds two entries, one for the direct call and one for the object, in the form
        // "name: message / output". result is not cleared between the two calls, so when the
        // object decode throws, its entry shows the direct call's output; both runs of decodeAll
        // do the same, so they can still be compared.
        out.push_back(name + ": " + ThrowMessage([&] { result = PDFDecode(name, data, nullptr); }) + " / " + result);
        auto stream = encodedStream({name}, data);
        out.push_back(name + " (object): " + ThrowMessage([&] { result = stream->DecodedStreamData(); }) + " / " +
                      result);
    }
    return out;
}

} // namespace

TEST(FilterTable, NamesAndAbbreviationsReachTheSameFilter)
{
    const std::pair<const char *, const char *> names[] = {
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
        {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}};
    for (const auto &[shortName, fullName] : names) {
        // Full names map to themselves, so PDFFilterFullName can be applied to either form.
        EXPECT_EQ(PDFFilterFullName(shortName), fullName);
        EXPECT_EQ(PDFFilterFullName(fullName), fullName);
        // Comparing addresses shows that both spellings lead to the same table entry, not to two
        // equal filters.
        EXPECT_EQ(&PDFStreamFilter(shortName), &PDFStreamFilter(fullName)) << shortName;
        const auto known = PDFStreamFilterNames();
        EXPECT_NE(std::find(known.begin(), known.end(), fullName), known.end()) << fullName;
    }
    EXPECT_EQ(PDFFilterFullName("Unknown"), "Unknown");
    // "Flate" is neither a full name nor an abbreviation; unlike PDFFilterFullName, the filter
    // lookup throws and names the filter.
    EXPECT_EQ(ThrowMessage([] { PDFStreamFilter("Flate"); }), "Unknown stream filter: Flate");
    EXPECT_THROW(PDFStreamFilter("NoSuchDecode"), EPDFError);
    EXPECT_TRUE(PDFStreamFilter("Fl").CanEncode());
}

// Reading a document once used to replace the FlateDecode filter process-wide, so the same call
// decoded differently before and after. Decoding now depends on nothing but its input.
TEST(FilterTable, DecodingIsTheSameBeforeAndAfterAReaderExists)
{
    // Indices follow decodeAll's order: 0 and 1 are the whole stream, 2 and 3 the half stream
    // (direct, then object).
    const std::vector<std::string> before = decodeAll();
    // Truncated Flate data fails for the program's own objects, whatever the order of events.
    EXPECT_EQ(before[2], "FlateDecode: Error with PDF FlateDecode filter / ");
    EXPECT_EQ(before[3], "FlateDecode (object): Error with PDF FlateDecode filter / ");
    {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.Object(3, "<< /Length " + std::to_string(deflated().size()) + " /Filter /FlateDecode >>\nstream\n" +
                        deflated() + "\nendstream");
        TPDFReader reader(b.Finish());
        // A reader is created and destroyed here, between the two runs of decodeAll, so any global
        // state it changed would show up in the comparison that follows.
        EXPECT_EQ(reader.StreamData(*reader.ResolveAs<TPDFDictionary>(reader.Objects(3, 0))), kPlain);
    }
    EXPECT_EQ(decodeAll(), before);
}

TEST(FilterTable, OverrideIsExplicitAndReachedByTheAbbreviation)
{
    // Wraps the table's own filter, so other tests in this program see the same results.
    class Counting : public TPDFStreamFilter {
    public:
        explicit Counting(const TPDFStreamFilter &inner) : m_inner(inner) {}
        std::string Decode(const std::string &d, const TPDFDictionary *p) const override
        {
            ++calls;
            return m_inner.Decode(d, p);
        }
        mutable std::atomic<int> calls{0};

    private:
        const TPDFStreamFilter &m_inner;
    };
    // The table's filter is fetched before the override is registered; otherwise Counting would
    // wrap itself.
    const TPDFStreamFilter &table = PDFStreamFilter("RunLengthDecode");
    auto counting = std::make_shared<Counting>(table);
    EXPECT_EQ(counting->calls, 0);
    RegisterPDFStreamFilter("RunLengthDecode", counting);
    // The override was registered under the full name, yet the abbreviation reaches it.
    EXPECT_EQ(&PDFStreamFilter("RL"), counting.get());
    // Length byte 1 copies the next two bytes "ab", and 0x80 ends the data.
    EXPECT_EQ(PDFDecode("RL",
                        std::string("\x01"
                                    "ab\x80",
                                    4),
                        nullptr),
              "ab");
    // 0xFE is 254, a repeat run of 257 - 254 = 3 copies of 'z'; together with the call above,
    // calls reaches 2.
    EXPECT_EQ(PDFDecode("RunLengthDecode", std::string("\xFEz", 2), nullptr), "zzz");
    EXPECT_EQ(counting->calls, 2);
}

TEST(FilterChain, StepsInDecodingOrderWithDirectParameters)
{
    TPDFDictionary stream;
    auto filters = std::make_unique<TPDFArray>();
    filters->AddName("AHx");
    filters->AddName("Fl");
    stream.Add("Filter", std::move(filters));
    auto parms = std::make_unique<TPDFArray>();
    // DecodeParms runs parallel to Filter; a null entry gives the first step no parameters.
    parms->Add(std::make_unique<TPDFNull>());
    auto predictor = std::make_unique<TPDFDictionary>();
    predictor->AddInteger("Predictor", 12);
    predictor->AddInteger("Columns", 4);
    parms->Add(std::move(predictor));
    stream.Add("DecodeParms", std::move(parms));

    // The walker expands the abbreviations, as the step names below show.
    const auto steps = PDFFilterChain(stream);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].Name, "ASCIIHexDecode");
    EXPECT_EQ(steps[0].Parms, nullptr);
    EXPECT_EQ(steps[1].Name, "FlateDecode");
    ASSERT_NE(steps[1].Parms, nullptr);
    EXPECT_EQ(steps[1].Parms->FindAs<TPDFInteger>("Predictor")->Value, 12);

    // Two PNG "Up" rows of four bytes, deflated and then spelled in hex.
    const std::string rows("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10);
    std::string hex;
    for (unsigned char c : TPDFSCFlate::Deflate(rows)) {
        static const char digits[] = "0123456789ABCDEF";
        // High nibble first, then low, so each byte becomes two hex digits.
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(PDFDecodeChain(steps, hex + ">", TPDFTruncatedData::Fail),
              std::string("\x01\x02\x03\x04\x02\x03\x04\x05", 8));
    // A count stops the walk early.
    EXPECT_EQ(PDFDecodeChain(steps, "4142>", TPDFTruncatedData::Fail, 1), "AB");
}

TEST(FilterChain, ResolverLimitAndBadEntries)
{
    struct Case {
        const char *what;
        std::string filter; // the Filter entry as PDF syntax
        std::size_t steps;
        std::string error;
    } cases[] = {
        {"none", "", 0, ""},
        {"name", "/FlateDecode", 1, ""},
        {"sixteen at most",
         "[/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx]", 16, ""},
        {"not a name", "[/AHx 5]", 0, "Unknown stream filter: (not a name)"},
        {"reference to a name", "[/AHx 9 0 R]", 2, ""},
    };
    for (const auto &c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        // An empty filter leaves out the Filter key entirely, so the chain has no steps.
        b.Object(3, "<< /Length 3" + (c.filter.empty() ? std::string() : " /Filter " + c.filter) +
                        " >>\nstream\nabc\nendstream");
        b.Object(9, "/LZW");
        TPDFReader reader(b.Finish());
        auto *stream = reader.ResolveAs<TPDFDictionary>(reader.Objects(3, 0));
        ASSERT_NE(stream, nullptr) << c.what;
        std::vector<TPDFFilterStep> steps;
        EXPECT_EQ(ThrowMessage(
                      [&] { steps = PDFFilterChain(*stream, [&reader](TPDFObject *o) { return reader.Resolve(o); }); }),
                  c.error.empty() ? "(no exception)" : c.error)
            << c.what;
        EXPECT_EQ(steps.size(), c.steps) << c.what;
        if (c.steps == 2) {
            EXPECT_EQ(steps[1].Name, "LZWDecode") << c.what;
        }
    }
}

TEST(FilterChain, TruncatedDataIsKeptOnlyWhenAsked)
{
    const std::string packed = deflated();
    // Dropping the last six bytes ends the stream early while leaving most of the output
    // recoverable.
    const std::string cut = packed.substr(0, packed.size() - 6);
    TPDFDictionary stream;
    stream.AddName("Filter", "FlateDecode");
    const auto steps = PDFFilterChain(stream);
    try {
        // In Fail mode the error is EPDFTruncatedData, which still carries the prefix that was
        // decoded, checked below against the start of kPlain.
        PDFDecodeChain(steps, cut, TPDFTruncatedData::Fail);
        ADD_FAILURE() << "truncated data decoded without an error";
    } catch (const EPDFTruncatedData &e) {
        EXPECT_STREQ(e.what(), "Error with PDF FlateDecode filter");
        EXPECT_FALSE(e.Decoded().empty());
        EXPECT_EQ(e.Decoded(), kPlain.substr(0, e.Decoded().size()));
    }
    // KeepDecoded returns the same kind of prefix instead of throwing.
    const std::string kept = PDFDecodeChain(steps, cut, TPDFTruncatedData::KeepDecoded);
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, kPlain.substr(0, kept.size()));
    // Nothing decoded at all is an error either way.
    EXPECT_THROW(PDFDecodeChain(steps, packed.substr(0, 2), TPDFTruncatedData::KeepDecoded), EPDFDecodeError);
    EXPECT_THROW(PDFDecodeChain(steps, "garbage", TPDFTruncatedData::KeepDecoded), EPDFDecodeError);

    // The reader shows what a cut stream holds.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The abbreviation /Fl and a /Length matching the cut data; the reader decodes in KeepDecoded
    // fashion, so it returns the same prefix as kept.
    b.Object(3, "<< /Length " + std::to_string(cut.size()) + " /Filter /Fl >>\nstream\n" + cut + "\nendstream");
    TPDFReader reader(b.Finish());
    EXPECT_EQ(reader.StreamData(*reader.ResolveAs<TPDFDictionary>(reader.Objects(3, 0))), kept);
}
