// The one CSV form of datasets and the one amount text form: parse, format, errors, round trips.
#include "dataset/Amount.h"
#include "dataset/DataSetCsv.h"
#include "dataset/MemDataSet.h"

#include "../support/TempFolder.h"
#include "../support/ThrowMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// kMin and kMax are the int64 limits; at 4 decimals they read as -922337203685477.5808 and
// 922337203685477.5807, the Currency range that RangeText() reports.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Units are the amount times 10^decimals. For example, "-12.3456" at 4 decimals is -123456, and
// "12" is padded to 120000. nullopt means Parse refuses the text: it has more digits after the
// point than allowed, a point with no digit on one side, a space, a comma, an exponent, a bare or
// doubled sign, or a value outside int64.
TEST(Amount, ParseAcceptsSignsAndUpToTheDecimalsAndRefusesOverflow)
{
    const struct {
        const char *text;
        int decimals;
        std::optional<std::int64_t> units;
    } cases[] = {
        {"0", 4, 0},
        {"12", 4, 120000},
        {"-12.3456", 4, -123456},
        {"+12.3", 4, 123000},
        {"0.0001", 4, 1},
        {"-0", 4, 0},
        {"922337203685477.5807", 4, kMax},
        {"-922337203685477.5808", 4, kMin},
        {"922337203685477.5808", 4, std::nullopt},  // one past the largest value
        {"-922337203685477.5809", 4, std::nullopt}, // one past the smallest
        {"99999999999999999999", 4, std::nullopt},  // overflows in the whole part
        {"18446744073709551616", 0, std::nullopt},  // 2^64 would wrap to 0
        {"12.34567", 4, std::nullopt},
        {"12.", 4, std::nullopt},
        {".5", 4, std::nullopt},
        {"", 4, std::nullopt},
        {"-", 4, std::nullopt},
        {"+", 4, std::nullopt},
        {"+-1", 4, std::nullopt},
        {"--1", 4, std::nullopt},
        {"1,5", 4, std::nullopt},
        {" 1", 4, std::nullopt},
        {"1e3", 4, std::nullopt},
        {"12.34", 2, 1234},
        {"12.345", 2, std::nullopt},
        {"9223372036854775807", 0, kMax},
        {"-9223372036854775808", 0, kMin},
    };
    // Each case is checked on its own, and the streamed text names the case that failed.
    for (const auto &c : cases)
        EXPECT_EQ(amount::Parse(c.text, c.decimals), c.units) << c.text << " with " << c.decimals << " decimals";
}

// Each case is a text that Parse refuses, plus the reason it should give. OutOfRange means the
// text is well formed but too large; NotAnAmount means the text is malformed.
TEST(Amount, ParseSaysWhetherTheTextIsNoAmountOrOutOfRange)
{
    using amount::ParseError;
    const struct {
        const char *text;
        int decimals;
        ParseError why;
    } cases[] = {
        {"922337203685477.5808", 4, ParseError::OutOfRange},
        {"-922337203685477.5809", 4, ParseError::OutOfRange},
        {"99999999999999999999", 4, ParseError::OutOfRange},
        {"1000000000000000", 4, ParseError::OutOfRange}, // fits as a whole number, not with the decimals
        {"18446744073709551616", 0, ParseError::OutOfRange},
        {"12.34567", 4, ParseError::NotAnAmount},
        {"99999999999999999999x", 4, ParseError::NotAnAmount}, // malformed wins over large
        {"", 4, ParseError::NotAnAmount},
        {"1e30", 4, ParseError::NotAnAmount},
    };
    for (const auto &c : cases) {
        // why starts as the other reason, so the check only passes if Parse actually wrote the
        // expected reason into it.
        ParseError why = c.why == ParseError::OutOfRange ? ParseError::NotAnAmount : ParseError::OutOfRange;
        EXPECT_EQ(amount::Parse(c.text, c.decimals, why), std::nullopt) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
    // A successful parse still returns the units when a reason variable is passed.
    ParseError why = ParseError::OutOfRange;
    EXPECT_EQ(amount::Parse("-12.5", 4, why), -125000);
    // The same int64 limits printed with 2 decimals move the point two places to the right, which
    // gives the wider range text.
    EXPECT_EQ(amount::RangeText(), "-922337203685477.5808 to 922337203685477.5807");
    EXPECT_EQ(amount::RangeText(2), "-92233720368547758.08 to 92233720368547758.07");
}

// Format always writes exactly `decimals` digits after the point. For example, 100 at 4 gives
// "0.0100", and -5 at 2 keeps its sign as "-0.05". Parsing each result gives the units back.
TEST(Amount, FormatWritesEveryDecimalAndReadsBack)
{
    const struct {
        std::int64_t units;
        int decimals;
        const char *text;
    } cases[] = {
        {0, 4, "0.0000"},
        {100, 4, "0.0100"},
        {-123456, 4, "-12.3456"},
        {kMax, 4, "922337203685477.5807"},
        {kMin, 4, "-922337203685477.5808"},
        {1234, 2, "12.34"},
        {-5, 2, "-0.05"},
        {kMin, 0, "-9223372036854775808"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(amount::Format(c.units, c.decimals), c.text);
        EXPECT_EQ(amount::Parse(c.text, c.decimals), c.units) << c.text;
    }
}

// The input has a UTF-8 BOM and header cells of the form name:type[:flags]. Cells are separated by
// ';', lines end in CRLF, and quoted cells double their quotes and may hold a newline.
TEST(DataSetCsv, ReadsTheDumpFormWithNullsQuotesAndOptionalFlags)
{
    const std::string text = "\xEF\xBB\xBF"
                             "ID:Integer;Name:AnsiString:1;V:Currency:1;D:Double:1\r\n"
                             "1;\"a;b \"\"c\"\"\";-1.5;0.1\r\n"
                             "2;\"\";;\r\n"
                             "3;\"two\nlines\";+2;1e+300\r\n";
    IMemDataSetPtr ds = ReadDataSetCsv(text, "src.csv");
    ASSERT_EQ(ds->FieldCount(), 4);
    // FieldName(0) is exactly "ID", so the BOM was skipped and not read into the first name.
    EXPECT_EQ(ds->FieldName(0), "ID");
    EXPECT_EQ(ds->FieldFlags(0), 0) << "flags left out are 0";
    EXPECT_EQ(ds->FieldFlags(1), mffOptional);
    ASSERT_EQ(ds->RecordCount(), 3);
    TMemRecord *r = ds->First();
    EXPECT_EQ(r->GetAnsiString(1), "a;b \"c\"");
    // The Currency "-1.5" is stored with 4 decimals as -15000, and "+2" later becomes 20000. The
    // Double cell accepts "1e+300", which Amount parsing would refuse.
    EXPECT_EQ(r->GetCurrency(2), -15000);
    EXPECT_EQ(r->GetDouble(3), 0.1);
    r = r->Next();
    EXPECT_FALSE(r->IsNull(1)) << "\"\" is the empty string";
    EXPECT_EQ(r->GetAnsiString(1), "");
    EXPECT_TRUE(r->IsNull(2)) << "an empty unquoted cell is null";
    EXPECT_TRUE(r->IsNull(3));
    r = r->Next();
    EXPECT_EQ(r->GetAnsiString(1), "two\nlines");
    EXPECT_EQ(r->GetCurrency(2), 20000);
}

// The writer gives every header cell its flags, even 0. It ends lines with a bare LF and writes no
// BOM. It quotes the cell holding ';' and '"' by doubling the quotes, and writes the euro sign as
// UTF-8 bytes.
TEST(DataSetCsv, WriteThenReadGivesTheSameText)
{
    IMemDataSetPtr ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->AddField(mftAnsiString, "Name", mffOptional);
    ds->AddField(mftCurrency, "Total");
    ds->AddField(mftUnicodeString, "Text", mffOptional);
    ds->AddField(mftInt64, "Big");
    TMemRecord *r = ds->Append();
    r->SetInteger(0, -3);
    r->SetAnsiString(1, "x;\"y\"");
    r->SetCurrency(2, kMin);
    r->SetUnicodeString(3, u"\u20AC");
    r->SetInt64(4, kMax);
    // The second record leaves Name and Text unset, so they are written as empty unquoted cells,
    // which the reader takes as null. Currency 100 is written as "0.0100".
    r = ds->Append();
    r->SetInteger(0, 4);
    r->SetCurrency(2, 100);
    r->SetInt64(4, 0);
    const std::string text = WriteDataSetCsv(ds);
    EXPECT_EQ(text, "ID:Integer:0;Name:AnsiString:1;Total:Currency:0;Text:UnicodeString:1;Big:Int64:0\n"
                    "-3;\"x;\"\"y\"\"\";-922337203685477.5808;\xE2\x82\xAC;9223372036854775807\n"
                    "4;;0.0100;;0\n");
    // Reading back gives the same structure and the same text again, so these values survive a
    // full round trip.
    IMemDataSetPtr back = ReadDataSetCsv(text);
    EXPECT_TRUE(back->SameStructure(ds));
    EXPECT_EQ(WriteDataSetCsv(back), text);
}

TEST(DataSetCsv, ErrorsNameTheSourceAndTheLine)
{
    const struct {
        const char *csv;
        const char *message;
    } cases[] = {
        {"", "in.csv: CSV has no header line"},
        {"ID:Integer\nx\n", "in.csv: CSV line 2, field \"ID\": \"x\" is not a valid Integer"},
        {"ID:Integer\n2147483648\n", "in.csv: CSV line 2, field \"ID\": \"2147483648\" is not a valid Integer"},
        {"V:Currency\n922337203685477.5808\n",
         "in.csv: CSV line 2, field \"V\": \"922337203685477.5808\" is out of range for a Currency "
         "(-922337203685477.5808 to 922337203685477.5807)"},
        {"V:Currency\n1.23456\n", "in.csv: CSV line 2, field \"V\": \"1.23456\" is not a valid Currency"},
        {"A:AnsiString;B:AnsiString\n\"x\ny\";z\nw\n", "in.csv: CSV line 4 has 1 cells, the header has 2"},
        {"A:AnsiString\n\"open\n", "in.csv: CSV line 2: quoted cell is not closed"},
        {"A:AnsiString\na\"b\n", "in.csv: CSV line 2: quote inside an unquoted cell"},
        {"ID:Int\n", "in.csv: CSV header cell 1: unknown type \"Int\""},
        {"ID:Integer:256\n", "in.csv: CSV header cell 1: flags must be a number 0-255"},
        {"B:Boolean:0\n", "in.csv: field \"B\": type Boolean cannot be stored in a dataset file"},
        {"ID:Integer;ID:Int64\n", "in.csv: field \"ID\": Fieldname already in use."},
        // The comma-separated form is one field with a long name; its records then fail.
        {"Type:Integer,Count:Integer\n0,1\n",
         "in.csv: CSV line 2, field \"Type:Integer,Count\": \"0,1\" is not a valid Integer"},
    };
    // Every case must throw EDataSetCsvError with exactly the listed text.
    for (const auto &c : cases)
        EXPECT_EQ(ThrowMessage<EDataSetCsvError>([&] { ReadDataSetCsv(c.csv, "in.csv"); }), c.message) << c.csv;
    // Without a source name the messages start with the line.
    EXPECT_EQ(ThrowMessage<EDataSetError>([] { ReadDataSetCsv("ID:Integer\nx\n"); }),
              "CSV line 2, field \"ID\": \"x\" is not a valid Integer");
}

// "\n\n\n" has an empty first line, so the header has no fields. The next two lines are records,
// and the final newline starts no record. Writing the dataset gives the same three newlines back.
TEST(DataSetCsv, FilesAndDatasetsWithoutFields)
{
    testsupport::TempFolder dir;
    dir.Write("none.csv", "\n\n\n");
    IMemDataSetPtr ds = ReadDataSetCsvFile(dir.File("none.csv"));
    EXPECT_EQ(ds->FieldCount(), 0);
    EXPECT_EQ(ds->RecordCount(), 2) << "each line after the empty header is one record";
    EXPECT_EQ(WriteDataSetCsv(ds), "\n\n\n");
    // A file that does not exist raises EDataSetCsvError with "Cannot open " and the path.
    EXPECT_EQ(ThrowMessage<EDataSetCsvError>([&] { ReadDataSetCsvFile(dir.File("missing.csv")); }),
              "Cannot open " + dir.File("missing.csv"));
}

} // namespace
