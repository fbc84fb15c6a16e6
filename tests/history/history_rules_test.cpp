// The rules of the history and users screens on their own: periods on chosen dates, employee
// texts, totals, the filter, report file names, the CSV file and the user dialog's checks.
#include "../support/TempFolder.h"
#include "history/CountingRules.h"
#include "data/CountingReport.h"
#include "history/Periods.h"
#include "history/UserRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace history;

namespace {

// Day counts of calendar dates, written out so a table reads as dates.
double D(int y, unsigned m, unsigned d) { return EncodeDate(y, m, d); }

// Pins day zero at 30 December 1899, so every date in the tables below is a whole day count and
// any fraction is the time of day; 1 January 1970 landing on 25569 ties the count to the Unix
// epoch.
TEST(HistoryPeriods, DayCountsMatchTheProgramsOrigin)
{
    EXPECT_EQ(D(1899, 12, 30), 0);
    EXPECT_EQ(D(1900, 1, 1), 2); // a Monday
    EXPECT_EQ(D(1970, 1, 1), 25569);
}

// One row of the table below: the period asked for, the moment it is asked at, and the expected
// bounds, where To is the first day after the period.
struct FixedCase {
    const char *name;
    FixedPeriod which;
    double now;
    double from;
    double to;
};

TEST(HistoryPeriods, FixedPeriodTable)
{
    const double monday = D(2024, 3, 11) + 0.25; // 06:00 on Monday 11 March 2024
    const double sunday = D(2024, 3, 17) + 0.99; // late on Sunday 17 March 2024
    const double january = D(2024, 1, 15) + 0.5;
    const double leapDay = D(2024, 2, 29) + 0.1;
    // Weeks start on Monday, so Sunday 17 March goes back six days to 11 March and To lands on the
    // next Monday. Wednesday 1 January 2025 reaches back to Monday 30 December 2024 across the
    // year end. Everything runs from 0 to 999999.
    const FixedCase cases[] = {
        {"today drops the time", FixedPeriod::Today, monday, D(2024, 3, 11), D(2024, 3, 12)},
        {"yesterday", FixedPeriod::Yesterday, monday, D(2024, 3, 10), D(2024, 3, 11)},
        {"this week on a Monday starts that Monday", FixedPeriod::ThisWeek, monday, D(2024, 3, 11), D(2024, 3, 18)},
        {"this week on a Sunday starts six days earlier", FixedPeriod::ThisWeek, sunday, D(2024, 3, 11),
         D(2024, 3, 18)},
        {"last week on a Monday", FixedPeriod::LastWeek, monday, D(2024, 3, 4), D(2024, 3, 11)},
        {"last week on a Sunday", FixedPeriod::LastWeek, sunday, D(2024, 3, 4), D(2024, 3, 11)},
        {"this week across a year end", FixedPeriod::ThisWeek, D(2025, 1, 1), D(2024, 12, 30), D(2025, 1, 6)},
        {"this month", FixedPeriod::ThisMonth, sunday, D(2024, 3, 1), D(2024, 4, 1)},
        {"this month in December", FixedPeriod::ThisMonth, D(2023, 12, 31), D(2023, 12, 1), D(2024, 1, 1)},
        {"last month in January is December before", FixedPeriod::LastMonth, january, D(2023, 12, 1), D(2024, 1, 1)},
        {"last month on a leap day", FixedPeriod::LastMonth, leapDay, D(2024, 1, 1), D(2024, 2, 1)},
        {"this year", FixedPeriod::ThisYear, leapDay, D(2024, 1, 1), D(2025, 1, 1)},
        {"last year", FixedPeriod::LastYear, january, D(2023, 1, 1), D(2024, 1, 1)},
        {"everything", FixedPeriod::Everything, monday, 0, 999999},
    };
    for (const FixedCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Exact comparison of doubles works here because every expected bound is a whole day count
        // with the time already dropped.
        const Period p = FixedPeriodAt(c.which, c.now);
        EXPECT_EQ(p.From, c.from);
        EXPECT_EQ(p.To, c.to);
    }
}

TEST(HistoryPeriods, ListIndexesFollowTheListOrder)
{
    // Index 8 is the last entry, Everything. Indexes outside the list, such as -1 and 9, also fall
    // back to Everything rather than failing.
    EXPECT_EQ(FixedPeriodFromIndex(0), FixedPeriod::Today);
    EXPECT_EQ(FixedPeriodFromIndex(2), FixedPeriod::ThisWeek);
    EXPECT_EQ(FixedPeriodFromIndex(8), FixedPeriod::Everything);
    EXPECT_EQ(FixedPeriodFromIndex(-1), FixedPeriod::Everything);
    EXPECT_EQ(FixedPeriodFromIndex(9), FixedPeriod::Everything);
}

TEST(HistoryPeriods, AddMonthsKeepsTheDayOrTakesTheMonthsLast)
{
    // A day that is missing in the target month becomes that month's last day, so 31 January 2024
    // + 1 gives 29 February but 31 January 2023 + 1 gives 28 February. Going back from 1 January
    // crosses into the previous year, and the 0.5 time of day survives.
    struct {
        double from;
        int months;
        double to;
    } const cases[] = {
        {D(2024, 1, 31), 1, D(2024, 2, 29)},  {D(2023, 1, 31), 1, D(2023, 2, 28)},
        {D(2024, 3, 31), -1, D(2024, 2, 29)}, {D(2024, 1, 1), -1, D(2023, 12, 1)},
        {D(2024, 2, 29), 12, D(2025, 2, 28)}, {D(2024, 5, 15) + 0.5, 2, D(2024, 7, 15) + 0.5},
    };
    // The message shows the raw day count and month offset of a failing row.
    for (const auto &c : cases)
        EXPECT_EQ(AddMonths(c.from, c.months), c.to) << c.from << " + " << c.months;
}

TEST(HistoryPeriods, SpanDropsTheTimeAndExcludesTheEndDay)
{
    // Both ends lose their time, so two moments on one day give From equal to To, a span that
    // contains nothing, not even its own midnight.
    const Period equal = SpanPeriod(D(2024, 3, 11) + 0.2, D(2024, 3, 11) + 0.9);
    EXPECT_EQ(equal.From, D(2024, 3, 11));
    EXPECT_EQ(equal.To, D(2024, 3, 11));
    EXPECT_FALSE(equal.Contains(D(2024, 3, 11)));
    EXPECT_FALSE(equal.Contains(D(2024, 3, 11) + 0.5));

    // From 11 March 16:48 to 13 March 16:48, the span covers all of 11 and 12 March and none of 13
    // March.
    const Period span = SpanPeriod(D(2024, 3, 11) + 0.7, D(2024, 3, 13) + 0.7);
    EXPECT_TRUE(span.Contains(D(2024, 3, 11))); // the start day from midnight
    EXPECT_TRUE(span.Contains(D(2024, 3, 12) + 0.999));
    EXPECT_FALSE(span.Contains(D(2024, 3, 13) + 0.1)); // the end day is excluded
    EXPECT_FALSE(span.Contains(D(2024, 3, 10) + 0.999));
}

TEST(HistoryPeriods, SpanEndingBeforeItsStartIsRefused)
{
    // Only the dates are compared: 21:36 before 02:24 on the same day is still valid, while 12
    // March against late on 11 March is refused.
    const struct {
        double from, to;
        bool valid;
    } cases[] = {
        {D(2024, 3, 11), D(2024, 3, 12), true},
        {D(2024, 3, 11), D(2024, 3, 11), true},             // the same day: allowed, it holds nothing
        {D(2024, 3, 11) + 0.9, D(2024, 3, 11) + 0.1, true}, // the time of day does not count
        {D(2024, 3, 12), D(2024, 3, 11) + 0.99, false},
        {D(2024, 1, 1), D(2023, 12, 31), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpanOrderValid(c.from, c.to), c.valid) << c.from << " .. " << c.to;
}

TEST(HistoryPeriods, LocalNowIsAPlausibleDayCount)
{
    // The clock is not fixed, so only a broad range of dates is checked.
    const double now = LocalNow();
    EXPECT_GT(now, D(2020, 1, 1));
    EXPECT_LT(now, D(2200, 1, 1));
}

// Builds an in-memory users table. The values are set by field position 0, 1 and 2, so the order
// of the AddField calls must match.
IMemDataSetPtr UsersTable(std::initializer_list<std::tuple<int, const char *, int>> rows)
{
    IMemDataSetPtr users = NewMemDataSet();
    users->AddField(mftInteger, "ID", mffKey);
    users->AddField(mftAnsiString, "NAME");
    users->AddField(mftInteger, "STATUS");
    for (const auto &[id, name, status] : rows) {
        TMemRecord *r = users->Append();
        r->SetInteger(0, id);
        r->SetAnsiString(1, name);
        r->SetInteger(2, status);
    }
    return users;
}

TEST(HistoryEmployees, EmployeeTextTable)
{
    // Anna and Bram have status 1 and 0 and are both named, while user 3 has an empty name.
    const EmployeeNames names(UsersTable({{7, "Anna", 1}, {12345, "Bram", 0}, {3, "", 1}}), "Anonymous", "UnknownUser");
    const struct {
        int id;
        const char *text;
    } cases[] = {
        {-1, "Anonymous"}, {7, "0007 Anna"},   {12345, "12345 Bram"},
        {3, "0003 "},      {8, "UnknownUser"}, {0, "UnknownUser"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names.Text(c.id), c.text) << c.id;
    EXPECT_TRUE(names.Knows(7));
    EXPECT_FALSE(names.Knows(8));
    // Without a users table every employee but the anonymous one is unknown.
    const EmployeeNames none(nullptr, "A", "U");
    EXPECT_EQ(none.Text(-1), "A");
    EXPECT_EQ(none.Text(7), "U");
}

TEST(HistoryEmployees, ChoicesAreActiveAndInactiveUsersInTableOrder)
{
    // Only status 1 and 0 rows are offered. The anonymous row with status -1 and the row with
    // status 5 are dropped, order follows the table (9 before 2), and the text uses two spaces.
    const auto choices =
        EmployeeChoices(UsersTable({{9, "Zoe", 1}, {-1, "Anonymous", -1}, {2, "Bram", 0}, {4, "Odd", 5}}));
    const std::vector<EmployeeChoice> expected = {{9, "0009  Zoe"}, {2, "0002  Bram"}};
    EXPECT_EQ(choices, expected);
    EXPECT_TRUE(EmployeeChoices(nullptr).empty());
}

TEST(HistoryCountings, TotalTextTable)
{
    // Hundredths become units with exactly two decimals and the chosen separator, and there is no
    // thousands grouping. -50 keeps its sign below one unit, and the largest int64 formats without
    // overflow.
    const struct {
        std::int64_t hundredths;
        const char *separator;
        const char *text;
    } cases[] = {
        {0, ".", "0.00"},    {5, ".", "0.05"},         {12345, ".", "123.45"},
        {-50, ".", "-0.50"}, {123456, ",", "1234,56"}, {9223372036854775807LL, ".", "92233720368547758.07"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TotalText(c.hundredths, c.separator), c.text) << c.hundredths;
}

TEST(HistoryCountings, FilterTable)
{
    // March as a period whose end, 1 April, is excluded.
    const Period march{D(2024, 3, 1), D(2024, 4, 1)};
    const struct {
        const char *name;
        std::int32_t employee;
        std::int32_t userId;
        double when;
        bool accepted;
    } cases[] = {
        {"everybody inside", Everybody, 7, D(2024, 3, 5), true},
        {"everybody at the start", Everybody, -1, D(2024, 3, 1), true},
        {"everybody at the end", Everybody, 7, D(2024, 4, 1), false},
        {"everybody just before the end", Everybody, 7, D(2024, 3, 31) + 0.9999, true},
        {"everybody before", Everybody, 7, D(2024, 2, 29) + 0.9999, false},
        {"the employee", 7, 7, D(2024, 3, 5), true},
        {"another employee", 7, 8, D(2024, 3, 5), false},
        {"the anonymous one", -1, -1, D(2024, 3, 5), true},
        {"the employee outside", 7, 7, D(2024, 4, 5), false},
    };
    // Everybody accepts any user in range. Otherwise the user must match the chosen employee, and
    // the anonymous -1 can be chosen like any other.
    for (const auto &c : cases) {
        CountingFilter filter;
        filter.Employee = c.employee;
        filter.Range = march;
        EXPECT_EQ(filter.Accepts(c.userId, c.when), c.accepted) << c.name;
    }
}

TEST(HistoryCountings, ReportFileNameTable)
{
    // The ID is padded to four digits, longer IDs are kept whole, and a slash in the employee text
    // becomes an underscore so the name cannot point into a folder.
    const struct {
        std::int32_t id;
        const char *employee;
        const char *name;
    } cases[] = {
        {42, "Anonymous", "0042 Anonymous.pdf"},
        {7, "0003 Anna", "0007 0003 Anna.pdf"},
        {123456, "UnknownUser", "123456 UnknownUser.pdf"},
        {1, "A/B", "0001 A_B.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportFileName(c.id, c.employee), c.name);
}

TEST(HistoryCsv, LinesEndWithCrLfAndEmptyListGivesEmptyFile)
{
    // Every line, the empty one and the last one included, ends with CR LF. No quoting is added,
    // and non-ASCII bytes pass through unchanged.
    EXPECT_EQ(ReportCsvText({}), "");
    EXPECT_EQ(ReportCsvText({"Drawer;1", "", "\"a;b\";\xE2\x82\xAC"}), "Drawer;1\r\n\r\n\"a;b\";\xE2\x82\xAC\r\n");
}

TEST(HistoryCsv, WritingTwiceGivesTheSameFileAndReplacesTheOld)
{
    testsupport::TempFolder dir("tw-history");
    const std::vector<std::string> lines = {"Drawer;K1", "BatchID;3", "Employee;Anonymous", ";Coins;2;1,00;"};
    // The old content is longer than the new one, so equal results show the file is replaced and
    // not overwritten in place.
    dir.Write("a.csv", "an older and much longer content that must disappear completely\n");
    WriteReportCsv(dir.File("a.csv"), lines);
    const std::string first = dir.Read("a.csv");
    WriteReportCsv(dir.File("b.csv"), lines);
    WriteReportCsv(dir.File("a.csv"), lines);
    EXPECT_EQ(first, ReportCsvText(lines));
    EXPECT_EQ(dir.Read("a.csv"), first);
    EXPECT_EQ(dir.Read("b.csv"), first);

    // An empty list still writes a file, one with no content.
    WriteReportCsv(dir.File("empty.csv"), {});
    EXPECT_EQ(dir.Read("empty.csv"), "");
}

TEST(HistoryCsv, AFailedWriteThrowsWithThePathAndKeepsNothingBehind)
{
    testsupport::TempFolder dir("tw-history");
    // The folder does not exist, so the write must fail. The message has to name the path, and no
    // partial file may remain.
    const std::string path = dir.File("missing-folder/x.csv");
    try {
        WriteReportCsv(path, {"a"});
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(UserRules, InputValidityTable)
{
    // USERS.NAME keeps 64 characters of UTF-8 text, however many bytes each takes.
    const std::string longest(64, 'x');
    const std::string tooLong(65, 'x');
    // Gives the given number of characters at two bytes each, so byte length and character count
    // differ.
    auto twoByte = [](int characters) {
        std::string text;
        for (int i = 0; i < characters; ++i)
            text += "\xC3\xA9";
        return text;
    };
    const struct {
        const char *name;
        std::string user;
        int status;
        bool idValid;
        bool ok;
    } cases[] = {
        {"all valid", "Anna", 1, true, true},
        {"inactive", "Anna", 0, true, true},
        {"empty name", "", 1, true, false},
        {"no status", "Anna", -1, true, false},
        {"status out of the list", "Anna", 2, true, false},
        {"invalid ID", "Anna", 1, false, false},
        {"64 characters", longest, 1, true, true},
        {"65 characters", tooLong, 1, true, false},
        {"32 two-byte characters", twoByte(32), 0, true, true},
        {"33 two-byte characters fit", twoByte(33), 0, true, true},
        {"64 two-byte characters fill the column", twoByte(64), 0, true, true},
        {"65 two-byte characters do not fit", twoByte(65), 0, true, false},
        {"63 ASCII and one two-byte character", std::string(63, 'x') + twoByte(1), 1, true, true},
        {"64 ASCII and one two-byte character", std::string(64, 'x') + twoByte(1), 1, true, false},
    };
    // The name may not be empty and must fit 64 characters counted as characters, not bytes: 64
    // two-byte characters (128 bytes) pass, while 64 ASCII characters plus one two-byte character,
    // 65 characters, fail. Status must be 0 or 1, and the ID must be valid.
    for (const auto &c : cases)
        EXPECT_EQ(users::UserInputValid(c.user, c.status, c.idValid), c.ok) << c.name;
}

TEST(UserRules, BlankAndSameNameTable)
{
    const struct {
        const char *a, *b;
        bool same;
    } pairs[] = {
        {"Anna", "Anna", true},
        {"Anna", "anna", true},
        {" Anna ", "ANNA", true},
        {"Anna", "Anna B", false},
        {"Anna", "Ann", false},
        {"\xC3\x89lise", "\xC3\x89lise", true},
        {"\xC3\x89lise", "\xC3\xA9lise", false}, // letter case beyond ASCII is not folded
        {"", " ", true},
    };
    // Surrounding spaces are ignored and ASCII case is folded. Each pair is checked in both
    // orders, so the comparison must be symmetric.
    for (const auto &p : pairs) {
        EXPECT_EQ(users::SameName(p.a, p.b), p.same) << "'" << p.a << "' / '" << p.b << "'";
        EXPECT_EQ(users::SameName(p.b, p.a), p.same) << "symmetric: '" << p.b << "' / '" << p.a << "'";
    }
    const struct {
        const char *name;
        bool blank;
    } blanks[] = {{"", true}, {" ", true}, {"   ", true}, {" a ", false}, {"Anna", false}};
    // Blank means empty or spaces only.
    for (const auto &b : blanks)
        EXPECT_EQ(users::NameBlank(b.name), b.blank) << "'" << b.name << "'";
}

TEST(UserRules, IdTextTable)
{
    const struct {
        const char *text;
        std::int32_t id;
    } cases[] = {
        {"12", 12}, {"0", 0}, {"", 0}, {"abc", 0}, {"1.5", 0}, {"99999999999", 0}, {"2147483647", 2147483647},
    };
    // Only whole decimal text within int32 parses. Empty text, letters, fractions and values past
    // 2147483647 all give 0, the same result as the text "0".
    for (const auto &c : cases)
        EXPECT_EQ(users::UserIdFromText(c.text), c.id) << c.text;
}

} // namespace
