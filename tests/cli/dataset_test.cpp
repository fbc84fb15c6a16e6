// tallywise-cli dataset dump|build end to end, with real dataset files.
#include "CliRunner.h"
#include "dataset/MemDataSet.h"
#include "dataset/DataSetStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kCsv =
    "ID:Integer:0;Name:AnsiString:1;Weight:Double:1;Value:Currency:1;Big:Int64:1;Text:UnicodeString:1\n"
    "1;1 cent;2.3;0.0100;-9223372036854775807;\xE2\x82\xAC\n"
    "2;\"semi;colon \"\"quoted\"\"\";0.1;-12.3456;0;\"two\nlines\"\n"
    "3;\"\";1e+300;922337203685477.5807;5;\n";

TEST(CliDataset, BuildThenDumpRoundTrips)
{
    testsupport::TempFolder dir;
    writeFile(dir.File("in.csv"), kCsv);
    // The round trip runs twice: once with no --key option at all, and once with "quern" given to
    // both build and dump.
    for (std::string key : {"", "quern"}) {
        std::vector<std::string> build = {"dataset", "build", dir.File("in.csv"), "-o", dir.File("out.dat")};
        std::vector<std::string> dump = {"dataset", "dump", dir.File("out.dat")};
        if (!key.empty()) {
            build.insert(build.end(), {"--key", key});
            dump.insert(dump.end(), {"--key", key});
        }
        CliResult b = runCli(build);
        ASSERT_EQ(b.exitCode, 0) << b.err;
        CliResult d = runCli(dump);
        ASSERT_EQ(d.exitCode, 0) << d.err;
        // The null Text cell of line 3 comes back as the empty string: the file keeps no nulls.
        const std::string expected =
            "ID:Integer:0;Name:AnsiString:1;Weight:Double:1;Value:Currency:1;Big:Int64:1;Text:UnicodeString:1\n"
            "1;1 cent;2.3;0.0100;-9223372036854775807;\xE2\x82\xAC\n"
            "2;\"semi;colon \"\"quoted\"\"\";0.1;-12.3456;0;\"two\nlines\"\n"
            "3;\"\";1e+300;922337203685477.5807;5;\"\"\n";
        // Apart from that Text cell, the dump must match the input byte for byte. This includes
        // 1e+300, 0.1 and Currency written with four decimals.
        EXPECT_EQ(d.out, expected) << key;
        IMemDataSetPtr ds;
        // The library reads the CLI's file itself. Record 2's Value (field 3, counted from 0) of
        // -12.3456 is held as the integer -123456, a scale of 10000.
        LoadDatasetFromFile(dir.File("out.dat"), key, ds);
        ASSERT_EQ(ds->RecordCount(), 3);
        EXPECT_EQ(ds->First()->Next()->GetCurrency(3), -123456);
        EXPECT_EQ(ds->First()->Next()->GetDouble(2), 0.1);
    }
}

// This is the reverse direction: the library writes the file with key "wuz", and the CLI reads it.
TEST(CliDataset, DumpsAFileWrittenByTheLibrary)
{
    testsupport::TempFolder dir;
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->AddField(mftCurrency, "Value");
    TMemRecord *r = ds->Append();
    r->SetInteger(0, -5);
    r->SetCurrency(1, 123456);
    SaveDatasetToFile(dir.File("v.dat"), ds, "wuz");
    CliResult d = runCli({"dataset", "dump", dir.File("v.dat"), "--key", "wuz"});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    // The stored 123456 prints as 12.3456, again a scale of 10000. Both header cells show flags 0.
    EXPECT_EQ(d.out, "ID:Integer:0;Value:Currency:0\n-5;12.3456\n");
}

TEST(CliDataset, EmptyDataset)
{
    testsupport::TempFolder dir;
    // A lone empty header line gives a dataset with no fields and no records.
    writeFile(dir.File("empty.csv"), "\n");
    CliResult b = runCli({"dataset", "build", dir.File("empty.csv"), "-o", dir.File("e.dat")});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // The whole file is compared with seven fixed bytes. The explicit length is needed because the
    // bytes contain zeros that would end a C string.
    EXPECT_EQ(readFile(dir.File("e.dat")), std::string("\xF8\xAC\xD1\x91\x01\x00\x00", 7));
    CliResult d = runCli({"dataset", "dump", dir.File("e.dat")});
    EXPECT_EQ(d.exitCode, 0);
    // The dump writes the empty header line back.
    EXPECT_EQ(d.out, "\n");
}

TEST(CliDataset, BadInputFailsClearlyAndKeepsTheOldFile)
{
    testsupport::TempFolder dir;
    writeFile(dir.File("keep.dat"), "old content");
    const struct {
        const char *csv;
        const char *message;
    } cases[] = {
        {"ID:Integer:0\nabc\n", "CSV line 2, field \"ID\": \"abc\" is not a valid Integer"},
        {"ID:Integer:0\n2147483648\n", "\"2147483648\" is not a valid Integer"},
        {"V:Currency:0\n1.23456\n", "\"1.23456\" is not a valid Currency"},
        {"V:Currency:0\n1,5\n", "\"1,5\" is not a valid Currency"},
        {"D:Double:0\n1.5x\n", "\"1.5x\" is not a valid Double"},
        {"ID:Integer:0;N:AnsiString:0\n1\n", "CSV line 2 has 1 cells, the header has 2"},
        {"ID\n", "CSV header cell 1 \"ID\" is not NAME:TYPE[:FLAGS]"},
        {":Integer:0\n", "is not NAME:TYPE[:FLAGS]"},
        {"ID:Integer:x\n", "flags must be a number 0-255"},
        {"V:Currency:0\n99999999999999999999\n", "\"99999999999999999999\" is out of range for a Currency"},
        {"V:Currency:0\n922337203685477.5808\n", "\"922337203685477.5808\" is out of range for a Currency"},
        {"V:Currency:0\n1.\n", "\"1.\" is not a valid Currency"},
        {"V:Currency:0\n.5\n", "\".5\" is not a valid Currency"},
        {"ID:Integer:0\n+-1\n", "\"+-1\" is not a valid Integer"},
        {"N:AnsiString:0\n1\n\"x\n\"\n2;3\n", "CSV line 5 has 2 cells, the header has 1"},
        {"ID:Float:0\n", "unknown type \"Float\""},
        {"ID:Integer:300\n", "flags must be a number 0-255"},
        {"ID:Integer:2\n", "field \"ID\": Invalid field flags."},
        {"ID:Integer:0;ID:Integer:0\n", "field \"ID\": Fieldname already in use."},
        {"G:GUID:0\n", "type GUID cannot be stored in a dataset file"},
        {"N:AnsiString:0\n\"open\n", "quoted cell is not closed"},
        {"N:AnsiString:0\n\"a\"b\n", "text after a closing quote"},
        {"", "CSV has no header line"},
    };
    // Each case must fail with status 1, name the subcommand on stderr and give its message. It
    // must also leave keep.dat exactly as it was, so a rejected CSV never touches the output.
    for (const auto &c : cases) {
        writeFile(dir.File("bad.csv"), c.csv);
        CliResult r = runCli({"dataset", "build", dir.File("bad.csv"), "-o", dir.File("keep.dat")});
        EXPECT_EQ(r.exitCode, 1) << c.csv;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("tallywise-cli dataset build: "), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir.File("keep.dat")), "old content");
    }
}

TEST(CliDataset, DumpErrors)
{
    testsupport::TempFolder dir;
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->Append()->SetInteger(0, 1);
    SaveDatasetToFile(dir.File("k.dat"), ds, "quern");
    // A whole dataset with bytes after it: refused, not dumped as if they were not there.
    writeFile(dir.File("tail.dat"), readFile(dir.File("k.dat")) + "extra");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char *message;
    } cases[] = {
        {{"dataset", "dump", dir.File("k.dat")}, 1, "k.dat: Cannot load dataset (it is no dataset file, or it is"},
        {{"dataset", "dump", dir.File("k.dat"), "--key", "wrong"}, 1, "k.dat: Cannot load dataset"},
        {{"dataset", "dump", dir.File("tail.dat"), "--key", "quern"},
         1,
         "tail.dat: Cannot load dataset: 5 bytes follow the last record"},
        {{"dataset", "dump", dir.File("missing.dat")}, 1, "Cannot open file"},
        {{"dataset", "dump"}, 2, "one dataset file"},
        {{"dataset", "dump", dir.File("k.dat"), "--bogus"}, 2, "unknown option --bogus"},
        {{"dataset", "dump", dir.File("k.dat"), "--key", ""}, 2, "--key must be 1 to 256 bytes"},
        {{"dataset", "build", dir.File("x.csv")}, 2, "-o FILE is required"},
    };
    for (const auto &c : cases) {
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Only the first nine bytes are kept, so the file ends mid-stream. That is reported as a
    // stream read error, not as the general load message.
    writeFile(dir.File("trunc.dat"), readFile(dir.File("k.dat")).substr(0, 9));
    CliResult t = runCli({"dataset", "dump", dir.File("trunc.dat"), "--key", "quern"});
    EXPECT_EQ(t.exitCode, 1);
    EXPECT_NE(t.err.find("Stream read error"), std::string::npos) << t.err;
}

TEST(CliDataset, HeaderFlagsAreOptionalAndSignsAreAccepted)
{
    testsupport::TempFolder dir;
    // Flags may be left out (0); a name may hold ":"; "+" may lead a number; the most negative
    // Currency value is exact.
    writeFile(dir.File("in.csv"), "ID:Integer;a:b:AnsiString;V:Currency:1\n"
                                  "+7;x;+1.5\n-7;y;-922337203685477.5808\n");
    CliResult b = runCli({"dataset", "build", dir.File("in.csv"), "-o", dir.File("out.dat")});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    CliResult d = runCli({"dataset", "dump", dir.File("out.dat")});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    // The dump normalises the input: missing flags print as 0, a leading '+' is dropped, and
    // Currency always gets four decimals (1.5 becomes 1.5000). -922337203685477.5808 is INT64_MIN
    // / 10000. That is why it is accepted here, while +922337203685477.5808 is out of range.
    EXPECT_EQ(d.out, "ID:Integer:0;a:b:AnsiString:0;V:Currency:1\n7;x;1.5000\n-7;y;-922337203685477.5808\n");
}

TEST(CliDataset, BuildReadsStandardInput)
{
    testsupport::TempFolder dir;
    // "-" reads the CSV from standard input, here with CRLF line ends. The dump writes LF, and the
    // quoted empty cell comes back as "".
    CliResult b = runCli({"dataset", "build", "-", "-o", dir.File("s.dat")}, "A:AnsiString:0\r\nx\r\n\"\"\r\n");
    ASSERT_EQ(b.exitCode, 0) << b.err;
    CliResult d = runCli({"dataset", "dump", dir.File("s.dat")});
    EXPECT_EQ(d.out, "A:AnsiString:0\nx\n\"\"\n");
}

} // namespace

// A CSV saved with the classic Mac line ends (CR alone) or Windows ones builds the same file as one
// with LF.
TEST(CliDataset, EveryLineEndBuildsTheSameFile)
{
    testsupport::TempFolder dir;
    // The quoted cell holds a bare CR. It must stay cell content under every line end, even "cr",
    // where CR also ends lines.
    const std::string lines[] = {"ID:Integer;Name:AnsiString", "1;one", "2;\"two\rlines\""};
    const struct {
        const char *name, *end;
    } ends[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
    for (const auto &e : ends) {
        std::string text;
        for (const std::string &line : lines)
            text += line + e.end;
        writeFile(dir.File(std::string(e.name) + ".csv"), text);
        const CliResult r = runCli(
            {"dataset", "build", dir.File(std::string(e.name) + ".csv"), "-o", dir.File(std::string(e.name) + ".dat")});
        EXPECT_EQ(r.exitCode, 0) << e.name << ": " << r.err;
    }
    // The LF build is the reference, and the CRLF and CR builds must match it byte for byte.
    const std::string expected = readFile(dir.File("lf.dat"));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(readFile(dir.File("crlf.dat")), expected);
    EXPECT_EQ(readFile(dir.File("cr.dat")), expected);
    const CliResult dumped = runCli({"dataset", "dump", dir.File("cr.dat")});
    // The CR inside the quoted cell is dumped unchanged, still within quotes.
    EXPECT_EQ(dumped.out, "ID:Integer:0;Name:AnsiString:0\n1;one\n2;\"two\rlines\"\n");
}
