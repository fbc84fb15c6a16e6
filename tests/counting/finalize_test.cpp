// Finalising a counting on a real embedded database: the stored row holds exactly the sheet, and a
// refused store changes nothing of the open counting.
#include "CountingTestData.h"
#include "DatabaseTestSupport.h"
#include "TempFolder.h"
#include "counting/CountingTexts.h"
#include "counting/Finalize.h"
#include "counting/SheetEntries.h"
#include "counting/SheetLayout.h"
#include "data/CountingReport.h"
#include "dataset/MemDataSet.h"
#include "platform/LocaleFormat.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace counting;
using namespace countingtest;

namespace {

// A namespace-scope object, so it is built before the first test here and destroyed after the
// last; whatever it holds spans every test in this file that opens the embedded database.
dbtest::PrivateFirebirdLock g_lock;

using countingtest::Row;
using countingtest::RowsOf;

// Builds the counting both database tests start from: six scale items, an initial cash of 100 from
// Options(100), a hand-typed quantity of two on the "Twenty" line and a typed voucher amount. The
// test expects its total to be 1,200,456, which is 120.0456 in the ten-thousandths the totals use.
OpenCounting EditedCounting()
{
    OpenCounting c;
    c.Result = Counting({{10, 0, 37}, {50, 0, 12}, {200, 0, 9}, {1000, 1, 4}, {5000, 1, 1}, {50, 2, 125}});
    c.Lines = BuildSheetLines(
        c.Result,
        Denominations(
            {{"EUR", 0, 50, 0, "", 1, 50}, {"EUR", 1, 2000, 1, "Twenty", 0, 0}, {"EUR", 11, 0, 0, "Voucher", 0, 0}}),
        Options(100));
    // Laying out fills each line's Section and Top, so the stored lines are those the screen would
    // show.
    LayOutSheet(c.Lines);
    c.Currency = c.Result.Currency;
    // Half a day plus 3723 seconds puts the time at 1:02:03 past noon, so the read-back check
    // below also covers the time of day.
    c.When = 46368.5 + 3723.0 / 86400.0;
    c.Till = "Till 3";
    for (TCountInfo &line : c.Lines) {
        if (line.Caption == "Twenty")
            EditQuantity(line, "2");
        if (line.Caption == "Voucher")
            EditAmount(line, "12.3456");
    }
    return c;
}

class FinalizeTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir{"tallywise-finalize"};
    TdmDatabase db{TDatabaseOptions{dir.File("msdata.fdb")}};
};

TEST_F(FinalizeTest, StoredRowHoldsExactlyTheSheet)
{
    db.EnsureConnected();
    const std::int32_t anna = db.AddUser("ANNA");
    const std::int32_t gone = db.AddUser("GONE");
    // GONE is changed with 0, and the assertion below shows this removes it from the offered
    // entries, leaving only ANNA.
    db.UpdateUser("GONE", 0, gone);
    const std::vector<EmployeeEntry> entries = EmployeeEntries(db.GetUsers());
    ASSERT_EQ(entries.size(), 1u) << "only active users are offered";
    EXPECT_EQ(entries[0].ID, anna);
    EXPECT_EQ(entries[0].Text, EmployeeEntryText(anna, "ANNA"));

    OpenCounting c = EditedCounting();
    c.EmployeeID = anna;
    const SheetTotals totals = ComputeTotals(c.Lines);
    // 0.10 x 37 + 0.50 x 12 + 2.00 x 9 + 10 x 4 + 50 + 20 x 2 + roll 2 x 25 + voucher 12.3456 - 100
    EXPECT_EQ(totals.Total, 37000 + 60000 + 180000 + 400000 + 500000 + 400000 + 500000 + 123456 - 1000000);

    // FinalizeCounting returns the ID of the newly stored row, which the rest of the test reads
    // back.
    const std::int32_t id = FinalizeCounting(db, c, "Bakery Jansen", Translate);
    EXPECT_GT(id, 0);

    TStoredCounting stored = db.GetCounting(id);
    // Row by row, the stored VALUES data set must equal one built afresh from the same lines with
    // the same Translate, so nothing is added, dropped or reordered on the way to the database.
    EXPECT_EQ(RowsOf(stored.Values), RowsOf(BuildValuesDataSet(c.Lines, Translate)));
    EXPECT_EQ(RowsOf(stored.Values).back(), (Row{ValuesTotal, "<Total>", 0, totals.Total}));
    ASSERT_TRUE(stored.TotalValue);
    // The expected value goes through the database's own conversion, so the test holds however
    // 120.0456 is rounded to hundredths.
    EXPECT_EQ(*stored.TotalValue, TdmDatabase::TotalToHundredths(totals.Total));
    EXPECT_EQ(stored.UserID, anna);
    EXPECT_EQ(stored.Currency, "EUR");
    EXPECT_EQ(stored.CashDrawer, "Till 3");
    EXPECT_EQ(stored.CompanyName, "Bakery Jansen");
    // The stored time may differ from the given one by up to one second.
    EXPECT_NEAR(stored.When, c.When, 1.0 / 86400);

    // The report of the stored counting and its CSV file.
    std::vector<std::string> csv;
    platform::LocaleFormat locale("en_US");
    TCountingReportOptions options;
    options.Locale = &locale;
    // The report is built from the stored row by its ID, not from the open counting, and also
    // fills csv with the report's lines.
    auto pdf = CountingReport(db, id, &csv, options);
    EXPECT_EQ(pdf->str().substr(0, 5), "%PDF-");
    ASSERT_GT(csv.size(), 7u);
    const std::string file = ReportCsvText(csv);
    // Every line of the CSV text ends in CR LF, the last one included.
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
    EXPECT_NE(file.find("Voucher"), std::string::npos);
    // The file name is the ID padded with zeros to six digits, then the employee entry text: ID 1
    // gives "000001 " followed by the text and ".pdf".
    EXPECT_EQ(ReportFileName(id, entries[0].Text),
              std::string(6 - std::to_string(id).size(), '0') + std::to_string(id) + " " + entries[0].Text + ".pdf");

    // A second counting gets the next ID; the first stays as it was.
    OpenCounting anonymous = EditedCounting();
    // No employee is set on this copy, and the stored UserID of -1 below is what a counting
    // without one gets.
    const std::int32_t second = FinalizeCounting(db, anonymous, "Bakery Jansen", Translate);
    EXPECT_GT(second, id);
    EXPECT_EQ(db.GetCounting(second).UserID, -1);
    // Storing the second counting leaves the first row's values exactly as they were read before.
    EXPECT_EQ(RowsOf(db.GetCounting(id).Values), RowsOf(stored.Values));
}

// The fullest sheet the screen stores: all 63 scale items, each named and with its packaged line,
// the initial cash and 32 further lines, every name 64 characters, counts and amounts as large as the
// sheet accepts while every subtotal and the total stay within theirs. The VALUES column is sized
// from it.
OpenCounting FullestCounting(std::size_t nameLength = 64)
{
    // Each of the 63 items gets a value of 15.00 minus i cents, with coins and banknotes
    // alternating, and a quantity of MaxQuantity minus i, so the quantities stay distinct.
    std::vector<ScaleItem> items;
    std::vector<DenominationRow> rows;
    for (int i = 0; i < 63; ++i) {
        const std::uint8_t banknote = i % 2;
        const std::int32_t value = 1500 - i; // 15.00 down: 32 lines of 999,999 pieces stay in a subtotal
        items.push_back({value, banknote, MaxQuantity - i});
        std::string name = "Item " + std::to_string(i) + " ";
        name.resize(nameLength, 'N');
        // Each name is padded with 'N' to nameLength; the 300-character variant below overflows
        // the VALUES column.
        rows.push_back({"EUR", banknote, value, 0, name, 1 + i % 3, 2147483647});
    }
    for (int i = 0; i < 32; ++i) {
        std::string name = "Other " + std::to_string(i) + " ";
        name.resize(nameLength, 'O');
        // The 32 further lines take the kinds 10, 11 and 12 in turn, each with a value one below
        // the line before, starting from the largest 32-bit integer.
        rows.push_back({"EUR", 8 + 2 + i % 3, 2147483647 - i, 0, name, 0, 0});
    }
    OpenCounting c;
    c.Result = Counting(items);
    SheetOptions options = Options(99999999);
    // Group names of some languages run long.
    options.Translate = [](std::string_view key) { return "<" + std::string(key) + " of a long language>"; };
    c.Lines = BuildSheetLines(c.Result, Denominations(rows), options);
    c.Currency = "EUR";
    c.When = 46368.5;
    c.Till = std::string(10, 'T');
    // Only lines whose amount can be typed receive the largest typed amount; the others keep what
    // the scale counted.
    for (TCountInfo &line : c.Lines)
        if (line.LineFlags & AmountTyped)
            EditAmount(line, "9999999.9999");
    return c;
}

TEST_F(FinalizeTest, FullestSheetStoresAndReadsBackWithRoomToSpare)
{
    const OpenCounting c = FullestCounting();
    ASSERT_EQ(c.Lines.size(), 63u + 63u + 1u + 32u) << "scale items, packaged lines, initial cash, other lines";
    // The encoded size of the values is what must fit in the column; RecordProperty records it in
    // the test's XML output.
    const std::size_t size = TdmDatabase::EncodeValues(BuildValuesDataSet(c.Lines, Translate)).size();
    RecordProperty("ValuesBytes", static_cast<int>(size));
    EXPECT_GT(size, 14000u) << "the sheet is as full as intended";
    // Twice the fullest sheet must still fit, which leaves a margin of at least half the column.
    EXPECT_LE(size * 2, CountingValuesCapacity) << size << " bytes leave less than the margin";

    const std::int32_t id = FinalizeCounting(db, c, std::string(80, 'C'), Translate);
    TStoredCounting stored = db.GetCounting(id);
    EXPECT_EQ(RowsOf(stored.Values), RowsOf(BuildValuesDataSet(c.Lines, Translate)));
    // 63 + 63 + 1 + 32 = 159 lines, plus four subtotal rows and one total row, gives 164 records.
    EXPECT_EQ(stored.Values->RecordCount(), 159 + 4 + 1) << "every line, four subtotals and the total";
}

TEST_F(FinalizeTest, RefusedStoreKeepsTheCountingOpen)
{
    struct Case {
        const char *what;
        OpenCounting counting;
        std::string message; // part of the error text
    };
    OpenCounting longTill = EditedCounting();
    longTill.Till = std::string(40, '9'); // longer than the till column holds
    // What the screen shows as a fault is never stored, whoever asks.
    OpenCounting withLetters = EditedCounting();
    for (TCountInfo &line : withLetters.Lines)
        if (line.Caption == "Twenty")
            EditQuantity(line, "hello 12");
    OpenCounting beyondLimit = EditedCounting();
    for (TCountInfo &line : beyondLimit.Lines) {
        if (line.Caption == "Twenty") {
            line.UnitValue = 1000100; // 100.01 x 999,999 pieces is more than a line holds
            EditQuantity(line, "999999");
        }
    }
    // Names of 300 characters make the sheet larger than the column.
    const Case cases[] = {
        {"till of 40", longTill, "Till: at most 10 characters."},
        {"names of 300", FullestCounting(300), "more than the 32765 bytes the database can store"},
        {"a quantity with letters", withLetters, "EntryNotANumber"},
        {"a line beyond its limit", beyondLimit, "EntryAmountTooLarge"},
    };
    for (const Case &k : cases) {
        OpenCounting c = k.counting;
        // The copy taken before the attempt proves that a refused store leaves the caller's
        // counting unchanged, line edits included.
        const OpenCounting before = c;
        try {
            FinalizeCounting(db, c, "Bakery Jansen", Translate);
            ADD_FAILURE() << "the database took the " << k.what;
        } catch (const std::exception &e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.what << ": " << e.what();
        }
        EXPECT_EQ(c, before) << k.what;
        // A refusal must come before any row is written, so the table stays empty after every
        // case.
        EXPECT_TRUE(db.GetCountings()->RecordCount() == 0) << "nothing half-stored: " << k.what;
    }

    // After the refusals, the same counting with a short till is stored, so no failed attempt
    // leaves state behind that blocks a later store.
    OpenCounting c = longTill;
    c.Till = "9";
    EXPECT_GT(FinalizeCounting(db, c, "Bakery Jansen", Translate), 0) << "the same counting can be stored after";
}

TEST(FinalizeRule, LastTillAndEmployeeAreOffered)
{
    struct Case {
        const char *What;
        std::int32_t LastEmployee;
        std::vector<std::int32_t> Active;
        std::int32_t Offered;
    };
    const Case cases[] = {
        {"still active", 7, {3, 7, 9}, 7},
        {"no longer active", 7, {3, 9}, -1},
        {"none before", -1, {3, 7}, -1},
        {"nobody active", 7, {}, -1},
    };
    for (const Case &c : cases) {
        OpenCounting counting;
        counting.EmployeeID = 3;
        // The till is always taken over. The last employee replaces the earlier choice of 3 only
        // if they are in the active list, and otherwise -1 is set, as in the "nobody active" case.
        PreselectLastChoice(counting, "Till 2", c.LastEmployee, c.Active);
        EXPECT_EQ(counting.Till, "Till 2") << c.What;
        EXPECT_EQ(counting.EmployeeID, c.Offered) << c.What;
    }
}

TEST(FinalizeRule, TillAndEmployeeCheck)
{
    struct Case {
        const char *Till;
        bool Employee, MustDrawer, MustEmployee, Allowed;
    };
    // The table fits one rule: storing is allowed unless a till is required and the till is empty,
    // or an employee is required and none is chosen.
    const Case cases[] = {
        {"", false, false, false, true}, // both off: at once
        {"", true, true, false, false},  {"1", false, true, false, true}, {"", false, false, true, false},
        {"", true, false, true, true},   {"1", true, true, true, true},   {"1", false, true, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FinalizeAllowed(c.Till, c.Employee, c.MustDrawer, c.MustEmployee), c.Allowed)
            << '"' << c.Till << "\" " << c.Employee << c.MustDrawer << c.MustEmployee;
}

} // namespace
