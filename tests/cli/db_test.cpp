// tallywise-cli db ...: end to end on real embedded database files.
#include "CliRunner.h"
#include "DbCliFixture.h"

#include "../support/TextLines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// Defined at namespace scope, so it is constructed before any test in this file runs; the
// default-database test below derives its expected path from g_env.home.
CliHome g_env;

// init() is a helper rather than SetUp, so UsageErrors and
// CorruptDatabaseFileIsReportedAndLeftAlone can start without a database file made by `db init`.
class DbCli : public DbCliFixture {
protected:
    // Only `db init` creates the file; the other commands need it.
    void init() { ASSERT_EQ(run({"db", "init"}).exitCode, 0); }
    // Fills in every option add-counting needs: user -1, company Bakker, currency EUR and a fixed
    // --when, so listings can be matched exactly. Callers vary only the till, the total and any
    // extra arguments.
    CliResult addCounting(const std::string &till, const std::string &total, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {
            "db",     "add-counting", "--user", "-1",      "--till", till,     "--company",
            "Bakker", "--currency",   "EUR",    "--total", total,    "--when", "2026-12-12 10:30:00"};
        // Extra arguments come after the fixed ones. The tests that pass their own --when
        // therefore expect the later value to be the one used, since they check that value is
        // refused or listed.
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }
};

TEST_F(DbCli, InitCreatesTheDatabaseAndUsersStartEmpty)
{
    // The printed message must name the database path, which is checked next.
    CliResult init = run({"db", "init"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_NE(init.out.find(db), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(db));
    CliResult users = run({"db", "users"});
    ASSERT_EQ(users.exitCode, 0) << users.err;
    EXPECT_EQ(users.out, "") << "the anonymous row is hidden";
}

TEST_F(DbCli, AddUserPrintsTheIdAndUsersListsIt)
{
    init();
    CliResult first = run({"db", "add-user", "Anna de Vries"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    CliResult second = run({"db", "add-user", "Ben"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // stoi reads the leading digits and stops at the trailing newline. IDs handed out later are
    // expected to be larger.
    EXPECT_LT(std::stoi(first.out), std::stoi(second.out));
    CliResult users = run({"db", "users"});
    // Each expected row is the ID as add-user printed it, minus its final newline, then the name,
    // then a third column both rows show as 1, all separated by tabs.
    EXPECT_EQ(testsupport::Lines(users.out),
              (std::vector<std::string>{first.out.substr(0, first.out.size() - 1) + "\tAnna de Vries\t1",
                                        second.out.substr(0, second.out.size() - 1) + "\tBen\t1"}));
}

TEST_F(DbCli, AddCountingStoresRoundedTotalsAndListsThem)
{
    init();
    // 12.3456 is listed as 12.35.
    CliResult a = addCounting("Till 1", "12.3456");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    // 12.345 lies exactly halfway and is expected as 12.34, so the listing does not round halves
    // upward. The comma in the till name matters for the CSV check below.
    CliResult b = addCounting("Till, 2", "12.345");
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_LT(std::stoi(a.out), std::stoi(b.out));

    CliResult plain = run({"db", "countings"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    auto rows = testsupport::Lines(plain.out);
    // A header line plus the two countings.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "ID\tUSERID\tWHEN\tVALUTA\tCASHDRAWER\tCOMPANYNAME\tTOTALVALUE");
    // Matching starts after the ID column, whose value depends on the ID the database hands out.
    EXPECT_NE(rows[1].find("\t-1\t2026-12-12 10:30:00\tEUR\tTill 1\tBakker\t12.35"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("\t12.34"), std::string::npos) << rows[2];

    CliResult csv = run({"db", "countings", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_NE(csv.out.find(";Till, 2;Bakker;12.34"), std::string::npos) << csv.out; // ";" separates: no quotes
}

TEST_F(DbCli, ValuesFileIsStored)
{
    init();
    // The header names each column as Name:Type, and fields are separated by ";".
    writeFile(dir.File("values.csv"), "Type:Integer;Name:AnsiString;Count:Integer;Total:Currency\n"
                                      "0;2 euro;10;20\n4;Subtotal;0;20\n5;Total;0;20\n");
    CliResult ok = addCounting("T", "20", {"--values", dir.File("values.csv")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;

    writeFile(dir.File("wrong.csv"), "Kind:Integer;Name:AnsiString\n0;x\n");
    // A header with other column names is refused, and the message quotes the expected first
    // column.
    CliResult wrong = addCounting("T", "20", {"--values", dir.File("wrong.csv")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("Type:Integer"), std::string::npos) << wrong.err;

    writeFile(dir.File("bad.csv"), "Type:Integer;Name:AnsiString;Count:Integer;Total:Currency\n0;x;ten;1\n");
    CliResult bad = addCounting("T", "20", {"--values", dir.File("bad.csv")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.csv: CSV line 2, field \"Count\": \"ten\" is not a valid Integer"), std::string::npos)
        << bad.err;
    // The old comma-separated form is refused, naming the file.
    writeFile(dir.File("commas.csv"), "Type:Integer,Name:AnsiString,Count:Integer,Total:Currency\n0,x,1,1\n");
    CliResult commas = addCounting("T", "20", {"--values", dir.File("commas.csv")});
    EXPECT_EQ(commas.exitCode, 1);
    EXPECT_NE(commas.err.find("commas.csv: "), std::string::npos) << commas.err;
    // The header plus the one counting from values.csv; the three refused files left no rows.
    EXPECT_EQ(testsupport::Lines(run({"db", "countings"}).out).size(), 2u) << "only the good counting is stored";
}

// The expected cash is stored as a values row of its own, and the report says what the total is over
// or short of it; a negative amount, a second expected amount or no amount at all is refused.
TEST_F(DbCli, ExpectedCashIsStoredAndReported)
{
    init();
    // An expected 25.50 against a total of 20 is 5.50 short, the figure the report check looks
    // for.
    CliResult short_ = addCounting("T", "20", {"--expected", "25.50"});
    ASSERT_EQ(short_.exitCode, 0) << short_.err;
    CliResult plain = addCounting("T", "20");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // IDs 1 and 2 assume the fresh database numbers the two countings above in that order.
    const struct {
        const char *id;
        bool expected;
    } reports[] = {{"1", true}, {"2", false}};
    for (const auto &r : reports) {
        const std::string csv = dir.File(std::string("report") + r.id + ".csv");
        // Both runs overwrite the same PDF; only the CSV, one per counting, is inspected.
        CliResult report = run({"report", r.id, "-o", dir.File("report.pdf"), "--csv", csv});
        ASSERT_EQ(report.exitCode, 0) << report.err;
        const std::string text = readFile(csv);
        EXPECT_EQ(text.find("Expected") != std::string::npos, r.expected) << text;
        // Only the counting with --expected gets a Short row: 25.50 - 20 = 5.50.
        EXPECT_EQ(text.find(";Short;;;5.50") != std::string::npos, r.expected) << text;
    }

    writeFile(dir.File("values.csv"), "Type:Integer;Name:AnsiString;Count:Integer;Total:Currency\n"
                                      "5;Total;0;20\n6;Expected;0;20\n");
    // The cases are a negative amount, a non-number, --expected with no value, and --expected
    // together with a values file that already holds an Expected row (type 6).
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"--expected", "-1"}, std::vector<std::string>{"--expected", "abc"},
          std::vector<std::string>{"--expected"},
          std::vector<std::string>{"--expected", "1", "--values", dir.File("values.csv")}}) {
        CliResult refused = addCounting("T", "20", extra);
        // Exit code 2 marks these as usage errors, refused before anything is stored.
        EXPECT_EQ(refused.exitCode, 2) << extra.front() << " " << extra.back() << ": " << refused.err;
        EXPECT_NE(refused.err.find("--expected"), std::string::npos) << refused.err;
    }
    // The header plus the two countings stored at the start of this test.
    EXPECT_EQ(testsupport::Lines(run({"db", "countings"}).out).size(), 3u) << "nothing more was stored";
}

TEST_F(DbCli, DatabaseFailuresPrintFirebirdsMessageAndStoreNothing)
{
    init();
    struct Case {
        const char *what;
        std::string till, company;
        const char *message;
    };
    // Each case is one character over its column's limit: an 11-character till against 10, an
    // 81-character company against 80.
    const Case cases[] = {
        {"till of 11", std::string(11, 'T'), "Bakker", "Till: at most 10 characters."},
        {"company of 81", "T", std::string(81, 'C'), "Company: at most 80 characters."},
    };
    for (const Case &c : cases) {
        CliResult r = run({"db", "add-counting", "--user", "-1", "--till", c.till, "--company", c.company, "--currency",
                           "EUR", "--total", "1"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    CliResult unknownUser = run(
        {"db", "add-counting", "--user", "999", "--till", "T", "--company", "C", "--currency", "EUR", "--total", "1"});
    EXPECT_EQ(unknownUser.exitCode, 1);
    // Said in the user's terms, not by the engine's constraint name.
    EXPECT_NE(unknownUser.err.find("there is no user with ID 999 in "), std::string::npos) << unknownUser.err;
    EXPECT_EQ(unknownUser.err.find("FK_COUNTINGS_1"), std::string::npos) << unknownUser.err;
    // Only the header line: neither the over-long texts nor the unknown user left a row.
    EXPECT_EQ(testsupport::Lines(run({"db", "countings"}).out).size(), 1u) << "nothing stored";
}

TEST_F(DbCli, UsageErrors)
{
    // Cases in order: no --user, five decimals, a non-number total, a non-number user, a day
    // February lacks, a missing name, an empty name, an unknown option, an extra argument.
    const std::vector<std::vector<std::string>> cases = {
        {"db", "add-counting", "--till", "T", "--company", "C", "--currency", "EUR", "--total", "1"},
        {"db", "add-counting", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR", "--total",
         "1.23456"},
        {"db", "add-counting", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR", "--total", "abc"},
        {"db", "add-counting", "--user", "x", "--till", "T", "--company", "C", "--currency", "EUR", "--total", "1"},
        {"db", "add-counting", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR", "--total", "1",
         "--when", "2026-02-30"},
        {"db", "add-user"},
        {"db", "add-user", ""},
        {"db", "users", "--bogus"},
        {"db", "countings", "extra"},
    };
    // No init() ran, so the database does not exist. Each case must fail on its arguments, with
    // exit 2, before any file is touched.
    for (const auto &args : cases) {
        CliResult r = run(args);
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        EXPECT_EQ(r.exitCode, 2) << joined << r.err;
        EXPECT_FALSE(r.err.empty()) << joined;
    }
    EXPECT_FALSE(std::filesystem::exists(db)) << "usage errors touch no database";
}

// A date and time is taken whole or refused: nothing after the time is dropped silently, and a local
// time the clocks skip does not exist. Days before 30 December 1899 keep their time of day.
TEST_F(DbCli, WhenIsTakenWholeOrRefused)
{
    init();
    // Each text starts with a valid date, then adds something more: AM/PM, an offset, a zone
    // letter, stray characters, a trailing blank, or an hour without minutes. Each must be refused
    // and echoed back in the message.
    for (const char *when : {"2024-01-01 10:00 PM", "2024-01-01 10:00+02:00", "2024-01-01 10:00:00Z", "2024-01-01x",
                             "2024-01-01 10:00:00 ", "2024-01-01T10"}) {
        const CliResult r = addCounting("T", "1", {"--when", when});
        EXPECT_EQ(r.exitCode, 2) << when << ": " << r.out;
        EXPECT_NE(r.err.find(when), std::string::npos) << r.err;
    }
    // 2026-03-29 02:30 does not exist in Amsterdam (the clocks go from 02:00 to 03:00).
    ::setenv("TZ", "Europe/Amsterdam", 1);
    // TZ is set only around this one run, so the dates below are read without it.
    const CliResult gap = addCounting("T", "1", {"--when", "2026-03-29 02:30"});
    ::unsetenv("TZ");
    EXPECT_EQ(gap.exitCode, 2) << gap.out;
    EXPECT_NE(gap.err.find("does not exist"), std::string::npos) << gap.err;

    // Dates on both sides of 1899-12-30, down to the earliest allowed year 0100. Each must be
    // listed back to the second.
    for (const char *when : {"1899-12-29 06:00:00", "1800-07-01 18:30:15", "0100-01-01 00:00:01", "1899-12-30 23:59:59",
                             "1900-01-01 06:00:00"}) {
        // The listing is read after each addition, and the exact date, framed by a tab and
        // "\tEUR\t", is looked for.
        ASSERT_EQ(addCounting("T", "1", {"--when", when}).exitCode, 0) << when;
        const std::string listed = run({"db", "countings"}).out;
        EXPECT_NE(listed.find("\t" + std::string(when) + "\tEUR\t"), std::string::npos) << when << "\n" << listed;
    }
}

// Stored texts are kept as they are; the CSV export neutralises formulas for spreadsheets and the
// plain listing shows no terminal control sequences.
TEST_F(DbCli, ListingsNeutraliseFormulasAndTerminalControls)
{
    init();
    // A leading "=" makes a spreadsheet treat the cell as a formula.
    const std::string company = "=HYPERLINK(\"x\")";
    // An escape sequence that sets a terminal title, ended by BEL, followed by the plain letter T.
    const std::string till = "\x1b]0;pwn\x07T";
    ASSERT_EQ(run({"db", "add-counting", "--user", "-1", "--till", till, "--company", company, "--currency", "@EU",
                   "--total", "1", "--when", "2026-01-01"})
                  .exitCode,
              0);
    const std::string csv = run({"db", "countings", "--csv"}).out;
    // The formula text gets a leading apostrophe. Its inner quotes then force quoting, with each
    // quote doubled: =HYPERLINK("x") becomes "'=HYPERLINK(""x"")".
    EXPECT_NE(csv.find(";\"'=HYPERLINK(\"\"x\"\")\";"), std::string::npos) << csv;
    // A leading "@" is neutralised the same way, but needs no quotes.
    EXPECT_NE(csv.find(";'@EU;"), std::string::npos) << csv;
    const std::string plain = run({"db", "countings"}).out;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x07'), std::string::npos) << plain;
    // ESC and BEL each become a space, so "\x1b]0;pwn\x07T" is shown as " ]0;pwn T".
    EXPECT_NE(plain.find("\t ]0;pwn T\t"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\t" + company + "\t"), std::string::npos) << "the plain listing shows the text as stored";
    // The two bytes are the UTF-8 form of U+009B, a single-character C1 control.
    ASSERT_EQ(run({"db", "add-user",
                   "\xC2\x9B"
                   "31mRed"})
                  .exitCode,
              0);
    EXPECT_EQ(run({"db", "users"}).out.find("\xC2\x9B"), std::string::npos) << "C1 controls are shown as a space";
}

// A new database file gets what any new file of the user gets: 0666 less the umask.
TEST_F(DbCli, NewDatabaseFollowsTheUmask)
{
    // For each mask, the CLI runs in a shell that sets it first.
    for (const unsigned mask : {022u, 027u, 002u, 077u}) {
        const std::string file = dir.File("mask" + std::to_string(mask) + ".fdb");
        char umaskText[8];
        // %03o writes the mask as three octal digits, for example "022", to pass to the shell's
        // umask.
        std::snprintf(umaskText, sizeof umaskText, "%03o", mask);
        // Inside sh -c, $0 is the CLI path and $1 the file. exec replaces the shell, so the CLI
        // inherits its umask.
        const testsupport::ProcessResult r = testsupport::RunProcess(
            {"/bin/sh", "-c", std::string("umask ") + umaskText + "; exec \"$0\" db init --db \"$1\"", TW_CLI_PATH,
             file});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        // For example, 0666 & ~022 = 0644, and 0666 & ~077 = 0600.
        EXPECT_EQ(testsupport::PermissionBits(file), 0666u & ~mask) << umaskText;
    }
}

TEST_F(DbCli, CorruptDatabaseFileIsReportedAndLeftAlone)
{
    // 4096 bytes of 'x' are not a database file.
    writeFile(db, std::string(4096, 'x'));
    CliResult r = run({"db", "users"});
    EXPECT_EQ(r.exitCode, 1);
    // The message starts with the command that failed.
    EXPECT_NE(r.err.find("tallywise-cli db users: "), std::string::npos) << r.err;
    // The unreadable file must come back byte for byte as written.
    EXPECT_EQ(readFile(db), std::string(4096, 'x'));
}

// A plain TEST without the fixture: no --db is given, so the CLI picks its database itself.
TEST(DbCliDefault, WithoutDbTheConfiguredOrPerUserDatabaseIsUsed)
{
    CliResult r = runCli({"db", "init"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected file is msdata.fdb in a Tallywise folder under the data folder of g_env.home.
    // init must both print and create it.
    std::string expected = g_env.home.File("data") + "/Tallywise/msdata.fdb";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(expected));
}

} // namespace
