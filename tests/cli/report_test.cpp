/*
 * Drives `tallywise-cli report` against a database file in a temporary folder. The fixture makes
 * the file with `db init` and stores one counting with `db add-counting`; the first line that
 * command prints is the new counting's ID. The tests compare the report's PDF text (through
 * pdftotext) and its CSV, and check that bad arguments, bad files and failed writes leave no
 * files. They also feed a dumped values dataset back in, and check that the listing and the report
 * round totals and show dates alike.
 */
#include "../support/CommandOutput.h"
#include "CliRunner.h"
#include "data/Database.h"
#include "dataset/DataSetStream.h"
#include "dataset/MemDataSet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

class CliReport : public ::testing::Test {
protected:
    // Every test gets its own folder. db is declared after dir, so dir already exists when db's
    // initialiser calls dir.File.
    testsupport::TempFolder dir;
    std::string db = dir.File("msdata.fdb");

    // setenv changes the test process's own environment, and nothing here unsets these values
    // afterwards.
    void SetUp() override
    {
        // English texts and formats, and the engine's lock files in our own folder.
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::setenv("FIREBIRD_LOCK", dir.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    }

    // Columns are "Name:Type"; rows are Type;Name;Count;Total. The report puts type 0 under Coins,
    // 1 under Bank notes and 3 under Other items, with 4 as subtotals and 5 as the total. 6 + 4 +
    // 1000 - 150 = 860 matches the --total passed below.
    std::string addCounting()
    {
        writeFile(dir.File("values.csv"), "Type:Integer;Name:AnsiString;Count:Integer;Total:Currency\n"
                                          "0;2 Euro;3;6\n0;1 Euro;4;4\n4;Subtotal;0;10\n1;50 Euro;20;1000\n"
                                          "4;Subtotal;0;1000\n3;Opening cash;0;-150\n4;Subtotal;0;-150\n"
                                          "5;Total;0;860\n");
        return addCountingFrom(dir.File("values.csv"));
    }

    // Returns the text before the first newline of the output, which is the counting's ID, or an
    // empty string when nothing was printed.
    std::string addCountingFrom(const std::string &valuesFile)
    {
        EXPECT_EQ(runCli({"db", "init", "--db", db}).exitCode, 0); // only `db init` creates the file
        // User -1 is reported as "Anonymous". The till name holds a ';' and the company holds
        // quotes, so the CSV must quote both.
        const CliResult r = runCli({"db", "add-counting", "--db", db, "--user", "-1", "--till", "Till;2", "--company",
                                    "Bakery \"Jansen\"", "--currency", "EUR", "--total", "860", "--values", valuesFile,
                                    "--when", "2026-12-12 13:02:03"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }
};

} // namespace

TEST_F(CliReport, WritesThePdfAndTheCsvLines)
{
    const std::string id = addCounting();
    const CliResult r = runCli({"report", id, "--db", db, "-o", dir.File("r.pdf"), "--csv", dir.File("r.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.File("r.pdf")).substr(0, 5), "%PDF-");
    // Runs of spaces and tabs shrink to one space, so pdftotext's column widths do not matter.
    const std::string text =
        std::regex_replace(commandOutput("pdftotext -layout '" + dir.File("r.pdf") + "' -"), std::regex("[ \t]+"), " ");
    // en_US formats show the date as 12/12/26 and the time as 1:02:03 PM. The negative opening
    // cash appears under Debit as 150.00.
    const std::vector<std::string> parts = {"Till Till;2 Batch " + id,
                                            "Date 12/12/26 Time 1:02:03 PM",
                                            "Company Bakery \"Jansen\" Employee Anonymous",
                                            "Currency EUR",
                                            "Description Count Credit Debit",
                                            "Coins 2 Euro 3 6.00",
                                            "Bank notes 50 Euro 20 1,000.00",
                                            "Other items Opening cash 150.00",
                                            "Total 860.00"};
    for (const std::string &part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in\n" << text;
    const std::string csv = readFile(dir.File("r.csv"));
    // CRLF line ends. Fields holding ';' or '"' are quoted, with quotes doubled. Credit is the
    // fourth column and debit the fifth. The file ends with two empty rows.
    EXPECT_EQ(csv, "Till;\"Till;2\"\r\nBatch;" + id +
                       "\r\nDate;12/12/26\r\nTime;1:02:03 PM\r\nCompany;\"Bakery \"\"Jansen\"\"\"\r\n"
                       "Employee;Anonymous\r\nCurrency;EUR\r\n;Description;Count;Credit;Debit\r\n"
                       "Coins;2 Euro;3;6.00;\r\n;1 Euro;4;4.00;\r\n;Subtotal;;10.00;\r\n"
                       "Bank notes;50 Euro;20;1,000.00;\r\n;Subtotal;;1,000.00;\r\n"
                       "Other items;Opening cash;;;150.00\r\n;Subtotal;;;150.00\r\n;Total;;860.00;\r\n"
                       ";;;;\r\n;;;;\r\n");
}

TEST_F(CliReport, CsvAloneNeedsNoPdf)
{
    const std::string id = addCounting();
    const CliResult r = runCli({"report", id, "--db", db, "--csv", dir.File("alone.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.File("alone.csv")).substr(0, 5), "Till;");
    // No file with a .pdf extension may exist anywhere in the test folder.
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().extension(), ".pdf") << "a PDF was written beside the CSV: " << entry.path();
}

TEST_F(CliReport, ErrorsAreClearAndLeaveNoFiles)
{
    addCounting();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart;
    };
    // A non-number or an out-of-range ID is a usage error (2); an unknown ID or an unreachable
    // database is a run error (1).
    const std::vector<Case> cases = {
        {{"report", "99", "--db", db, "-o", dir.File("x.pdf")}, 1, "no counting with ID 99"},
        {{"report", "abc", "--db", db, "-o", dir.File("x.pdf")}, 2, "whole number"},
        {{"report", "99999999999", "--db", db, "-o", dir.File("x.pdf")}, 2, "out of range"},
        {{"report", "1", "--db", db}, 2, "--output"},
        {{"report", "1", "--db", db, "--csv", ""}, 2, "--csv needs a file name"},
        {{"report", "--db", db, "-o", dir.File("x.pdf")}, 2, "counting ID"},
        {{"report", "1", "--db", db, "-o", dir.File("x.pdf"), "--bogus"}, 2, "--bogus"},
        {{"report", "1", "--db", dir.File("none/missing.fdb"), "-o", dir.File("x.pdf")}, 1, "tallywise-cli report:"},
    };
    for (const auto &c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    }
    // Every case names x.pdf, and none of them created it.
    EXPECT_THROW(readFile(dir.File("x.pdf")), std::runtime_error);
}

// A logo must be a regular file of a logo's size (read whole before it is decoded); the PDF and the
// CSV must be two files. Each is refused before anything is written.
TEST_F(CliReport, LogoAndOutputsAreCheckedFirst)
{
    const std::string id = addCounting();
    std::filesystem::create_directory(dir.File("folder"));
    // An empty file extended to 16 MiB plus one byte (16 << 20 = 16,777,216), just over the limit,
    // without writing its contents.
    writeFile(dir.File("huge.png"), "");
    std::filesystem::resize_file(dir.File("huge.png"), (16u << 20) + 1);
    struct Case {
        std::vector<std::string> extra;
        int exitCode;
        std::string errPart;
    } cases[] = {
        {{"--logo", "/dev/zero"}, 1, "not a regular file"},
        {{"--logo", dir.File("folder")}, 1, "is a folder"},
        {{"--logo", dir.File("huge.png")}, 1, "larger than 16 MB"},
        {{"--csv", dir.File("x.pdf")}, 2, "the same file"},
        {{"--csv", dir.File("folder/../x.pdf")}, 2, "the same file"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"report", id, "--db", db, "-o", dir.File("x.pdf")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult r = runCli(args);
        // extra[1] is the file argument, used to label failures.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.extra[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << c.extra[1] << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.pdf"))) << c.extra[1];
    }
}

TEST_F(CliReport, PdfAndCsvAreWrittenTogetherOrNotAtAll)
{
    const std::string id = addCounting();
    // The CSV cannot be written (its folder is missing): the PDF must not appear either, and an
    // existing PDF keeps its content.
    const CliResult fresh =
        runCli({"report", id, "--db", db, "-o", dir.File("y.pdf"), "--csv", dir.File("missing-dir/y.csv")});
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_NE(fresh.err.find("cannot write " + dir.File("missing-dir/y.csv")), std::string::npos) << fresh.err;
    // The PDF path had no file before this run, so it must still have none.
    EXPECT_THROW(readFile(dir.File("y.pdf")), std::runtime_error);

    dir.Write("old.pdf", "the old report");
    const CliResult kept =
        runCli({"report", id, "--db", db, "-o", dir.File("old.pdf"), "--csv", dir.File("missing-dir/y.csv")});
    EXPECT_EQ(kept.exitCode, 1);
    // An existing PDF keeps its old content when the CSV cannot be written.
    EXPECT_EQ(dir.Read("old.pdf"), "the old report");
}

TEST_F(CliReport, DumpOfAValuesFileGoesThroughAddCountingIntoTheReport)
{
    // A counting's values dataset as the program stores it, dumped by the CLI and stored again.
    IMemDataSetPtr values = TdmDatabase::NewValuesDataSet();
    const struct {
        int type;
        const char *name;
        int count;
        // For example, 60000 is 6.0000 and -15000 is -1.5000.
        std::int64_t total; // 1/10000 units
    } rows[] = {{0, "2 Euro", 3, 60000},
                {4, "Subtotal", 0, 60000},
                {3, "Opening; \"cash\"", 0, -15000},
                {4, "Subtotal", 0, -15000},
                {5, "Total", 0, 45000}};
    for (const auto &row : rows) {
        TMemRecord *r = values->Append();
        r->SetInteger(0, row.type);
        r->SetAnsiString(1, row.name);
        r->SetInteger(2, row.count);
        r->SetCurrency(3, row.total);
    }
    // The dump must be given the same key the dataset was saved with.
    SaveDatasetToFile(dir.File("values.dat"), values, CountingValuesKey);
    const CliResult dump = runCli({"dataset", "dump", dir.File("values.dat"), "--key", CountingValuesKey});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // The dump adds ":0" after each column type and prints amounts with four decimals. The name
    // holding ';' and '"' is quoted, with its quotes doubled.
    EXPECT_EQ(dump.out, "Type:Integer:0;Name:AnsiString:0;Count:Integer:0;Total:Currency:0\n"
                        "0;2 Euro;3;6.0000\n4;Subtotal;0;6.0000\n3;\"Opening; \"\"cash\"\"\";0;-1.5000\n"
                        "4;Subtotal;0;-1.5000\n5;Total;0;4.5000\n");
    writeFile(dir.File("dumped.csv"), dump.out);

    const std::string id = addCountingFrom(dir.File("dumped.csv"));
    ASSERT_FALSE(id.empty());
    // The report's Total row follows the values (4.50), not the --total of 860 that
    // addCountingFrom always passes.
    const CliResult r = runCli({"report", id, "--db", db, "-o", dir.File("r.pdf"), "--csv", dir.File("r.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.File("r.csv")),
              "Till;\"Till;2\"\r\nBatch;" + id +
                  "\r\nDate;12/12/26\r\nTime;1:02:03 PM\r\nCompany;\"Bakery \"\"Jansen\"\"\"\r\n"
                  "Employee;Anonymous\r\nCurrency;EUR\r\n;Description;Count;Credit;Debit\r\n"
                  "Coins;2 Euro;3;6.00;\r\n;Subtotal;;6.00;\r\n"
                  "Other items;\"Opening; \"\"cash\"\"\";;;1.50\r\n;Subtotal;;;1.50\r\n;Total;;4.50;\r\n"
                  ";;;;\r\n;;;;\r\n");
}

TEST_F(CliReport, MissingCountingIsNamedNotAnAssertion)
{
    addCounting();
    const CliResult r = runCli({"report", "4242", "--db", db, "-o", dir.File("x.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    // The whole of stderr is compared, so any extra diagnostic line fails the test.
    EXPECT_EQ(r.err, "tallywise-cli report: no counting with ID 4242 in " + db + "\n");
    EXPECT_EQ(r.err.find("Assertion"), std::string::npos);
    EXPECT_THROW(readFile(dir.File("x.pdf")), std::runtime_error);
}

// The listing and the report show a counting's total alike: one rounding rule (half a hundredth
// to the even one, as the total is stored), exact far beyond what a double holds, and the date in
// the one calendar also before 1582.
TEST_F(CliReport, ListingAndReportAgreeOnTotalAndDate)
{
    // No counting is stored beforehand, so each ID found in the listing belongs to the case just
    // added.
    ASSERT_EQ(runCli({"db", "init", "--db", db}).exitCode, 0);
    const struct {
        const char *total, *when, *listedTotal, *reportedTotal, *listedWhen, *reportedDate;
    } cases[] = {
        {"0.025", "2026-12-12 13:02:03", "0.02", "0.02", "2026-12-12 13:02:03", "12/12/26"},
        {"0.035", "2026-12-12 13:02:03", "0.04", "0.04", "2026-12-12 13:02:03", "12/12/26"},
        {"90071992547409.93", "2026-12-12 13:02:03", "90071992547409.93", "90,071,992,547,409.93",
         "2026-12-12 13:02:03", "12/12/26"},
        {"1", "1582-10-10 06:00", "1.00", "1.00", "1582-10-10 06:00:00", "10/10/82"},
        {"1", "0100-01-01 18:00", "1.00", "1.00", "0100-01-01 18:00:00", "1/1/00"},
    };
    for (const auto &c : cases) {
        // Labels every failure in this pass with its total and date.
        SCOPED_TRACE(std::string(c.total) + " at " + c.when);
        const CliResult added = runCli({"db", "add-counting", "--db", db, "--user", "-1", "--till", "T", "--company",
                                        "C", "--currency", "EUR", "--total", c.total, "--when", c.when});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        const std::string id = added.out.substr(0, added.out.find('\n'));
        const CliResult listed = runCli({"db", "countings", "--csv", "--db", db});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        // The newlines on both sides make the whole row match. The row is ID, user, date and time
        // (with seconds added), currency, till, company and total.
        EXPECT_NE(listed.out.find("\n" + id + ";-1;" + c.listedWhen + ";EUR;T;C;" + c.listedTotal + "\n"),
                  std::string::npos)
            << listed.out;
        const CliResult reported =
            runCli({"report", id, "--db", db, "-o", dir.File("r.pdf"), "--csv", dir.File("r.csv")});
        ASSERT_EQ(reported.exitCode, 0) << reported.err;
        const std::string csv = readFile(dir.File("r.csv"));
        // The total sits in the Credit column of the Total row.
        EXPECT_NE(csv.find(";Total;;" + std::string(c.reportedTotal) + ";"), std::string::npos) << csv;
        EXPECT_NE(csv.find("Date;" + std::string(c.reportedDate) + "\r\n"), std::string::npos) << csv;
    }
}
