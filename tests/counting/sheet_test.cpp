// The cash sheet's lines, order, edits, totals, values dataset and fixed texts.
#include "CountingTestData.h"
#include "counting/CountSheet.h"
#include "counting/CountingTexts.h"
#include "data/CountingReport.h"
#include "counting/OspreyResult.h"
#include "counting/SheetLayout.h"
#include "dataset/MemDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace counting;
using namespace countingtest;

namespace {

// Reduces a built sheet line to the four fields the table cases check. The defaulted equality lets
// EXPECT_EQ compare whole vectors of them.
struct Expected {
    std::uint8_t Section;
    std::string Caption;
    std::int32_t Quantity;
    std::uint8_t Flags;
    bool operator==(const Expected &) const = default;
};

// Lets gtest print a failing vector readably. The int{} casts print the uint8_t section and flags
// as numbers rather than as characters.
std::ostream &operator<<(std::ostream &out, const Expected &e)
{
    return out << "{" << int{e.Section} << ", \"" << e.Caption << "\", " << e.Quantity << ", " << int{e.Flags} << "}";
}

// Keeps the sheet's order and drops unit values and totals, so a case states only section,
// caption, quantity and flags.
std::vector<Expected> Summary(const TCountInfos &lines)
{
    std::vector<Expected> out;
    for (const TCountInfo &l : lines)
        out.push_back({l.Section, l.Caption, l.Quantity, l.LineFlags});
    return out;
}

// One table case: the scale items, the denomination rows, and the device passed as the second
// argument of Options. Lines holds the expected lines in sheet order.
struct BuildCase {
    const char *Name;
    std::vector<ScaleItem> Items;
    std::vector<DenominationRow> Rows;
    std::int32_t Device;
    std::vector<Expected> Lines;
};

class BuildLines : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildLines, GivesTheSheetLines)
{
    const BuildCase &c = GetParam();
    // The first Options argument is the initial cash. With 0, no initial cash line is added (see
    // the last check of InitialCashIsDeductedInTheRightColumn), so these cases see only item and
    // row lines.
    TCountInfos lines = BuildSheetLines(Counting(c.Items), Denominations(c.Rows), Options(0, c.Device));
    EXPECT_EQ(Summary(lines), c.Lines);
}

// A 1.00 EUR row with status 0, no name and no packaging, shared by several cases.
const DenominationRow Coin100{"EUR", 0, 100, 0, "", 0, 0};

// Lines from scale items carry flag 8, and lines from rows alone carry 0. Equal values in one
// section are numbered (1), (2), … in item order, and the fourth item field sets the number
// directly. Packaged items (flags 2 and 3) give no line of their own. Instead a package line's
// quantity is the pieces divided by the package size, rounded down: 125/50 gives 2 and 100/20
// gives 5. The case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildLines,
    ::testing::Values(
        BuildCase{"TwoEqualCoinsAreNumbered",
                  {{50, 0, 3}, {50, 0, 4}},
                  {},
                  1,
                  {{0, "0.50 (1)", 3, 8}, {0, "0.50 (2)", 4, 8}}},
        BuildCase{"ThreeEqualCoinsCountOn",
                  {{50, 0, 1}, {50, 0, 2}, {50, 0, 3}},
                  {},
                  1,
                  {{0, "0.50 (1)", 1, 8}, {0, "0.50 (2)", 2, 8}, {0, "0.50 (3)", 3, 8}}},
        BuildCase{"SingleCoinHasNoNumber", {{50, 0, 7}}, {}, 1, {{0, "0.50", 7, 8}}},
        BuildCase{"VariantGivesTheNumber", {{50, 0, 7, 3}}, {}, 1, {{0, "0.50 (3)", 7, 8}}},
        BuildCase{"EqualValueOtherFlagsNotNumbered",
                  {{500, 0, 1}, {500, 1, 2}},
                  {},
                  1,
                  {{0, "5.00", 1, 8}, {1, "5.00", 2, 8}}},
        BuildCase{"PackagedItemsGiveNoLine", {{50, 2, 100}, {100, 0, 5}}, {}, 1, {{0, "1.00", 5, 8}}},
        BuildCase{"ItemsEndAtTheFirstZeroValue", {{100, 0, 5}, {0, 0, 9}, {200, 0, 9}}, {}, 1, {{0, "1.00", 5, 8}}},
        BuildCase{"StatusTwoWithoutScaleItemAddsNothing", {}, {{"EUR", 0, 100, 2, "", 0, 0}}, 1, {}},
        BuildCase{"StatusZeroAddsAZeroLine", {}, {{"EUR", 0, 100, 0, "", 0, 0}}, 1, {{0, "1.00", 0, 0}}},
        BuildCase{"StatusOneAddsANamedZeroLine", {}, {{"EUR", 1, 1000, 1, "Ten", 0, 0}}, 1, {{1, "Ten", 0, 0}}},
        BuildCase{
            "StatusTwoKeepsTheScaleLine", {{100, 0, 5}}, {{"EUR", 0, 100, 2, "One", 0, 0}}, 1, {{0, "1.00", 5, 8}}},
        BuildCase{"MatchingRowNamesTheScaleLine",
                  {{100, 0, 5}},
                  {{"EUR", 0, 100, 0, "One euro", 0, 0}},
                  1,
                  {{0, "One euro", 5, 8}}},
        BuildCase{"MatchingRowWithoutNameKeepsCaption", {{100, 0, 5}}, {Coin100}, 1, {{0, "1.00", 5, 8}}},
        BuildCase{"OtherCurrencyIgnored", {}, {{"USD", 0, 100, 0, "", 0, 0}}, 1, {}},
        BuildCase{"VersionsMatchNumberedItems",
                  {{200, 0, 1}, {200, 0, 2}},
                  {{"EUR", 0, 200, 0, "Old", 0, 0}, {"EUR", 0, 200, 0, "New", 0, 0}},
                  1,
                  {{0, "Old", 1, 8}, {0, "New", 2, 8}}},
        BuildCase{"OtherLineTypes",
                  {},
                  {{"EUR", 2, 250, 0, "Stamps", 0, 0},
                   {"EUR", 3, 1000, 0, "Credit", 0, 0},
                   {"EUR", 4, 500, 0, "Debit", 0, 0},
                   {"EUR", 12, 700, 0, "Own debit", 0, 0}},
                  1,
                  {{3, "Stamps", 0, 0}, {3, "Debit", 0, 6}, {3, "Own debit", 0, 7}, {3, "Credit", 0, 4}}},
        BuildCase{"EditableCoinIsALineOfItsOwn",
                  {{100, 0, 5}},
                  {{"EUR", 8, 100, 0, "Token", 0, 0}},
                  1,
                  {{0, "1.00", 5, 8}, {0, "Token", 0, 1}}},
        BuildCase{"OspreyLeavesCoinsOut",
                  {{1000, 1, 3}},
                  {Coin100,
                   {"EUR", 1, 1000, 0, "", 0, 0},
                   {"EUR", 1, 2000, 0, "", 0, 0},
                   {"EUR", 3, 500, 0, "Credit", 0, 0},
                   {"EUR", 0, 50, 0, "", 1, 40}},
                  DeviceOsprey,
                  {{1, "10.00", 3, 8}, {1, "20.00", 0, 0}}},
        BuildCase{"KestrelKeepsCoins",
                  {},
                  {Coin100, {"EUR", 1, 1000, 0, "", 0, 0}},
                  1,
                  {{0, "1.00", 0, 0}, {1, "10.00", 0, 0}}},
        BuildCase{"RollQuantityRoundsDown",
                  {{50, 2, 125}},
                  {{"EUR", 0, 50, 0, "", 1, 50}},
                  1,
                  {{0, "0.50", 0, 0}, {2, "Roll 50 x 0.50", 2, 0}}},
        BuildCase{"NeverRowAddsNoPackage", {}, {{"EUR", 0, 50, 2, "", 1, 50}}, 1, {}},
        BuildCase{"BagOfAScreenRow",
                  {{50, 2, 100}},
                  {{"EUR", 0, 50, 1, "Fifty", 2, 20}},
                  1,
                  {{0, "Fifty", 0, 0}, {2, "Bag 20 x Fifty", 5, 0}}},
        BuildCase{
            "PackageVariantMustMatch",
            {{200, 2, 100, 0}},
            {{"EUR", 0, 200, 0, "", 1, 25}, {"EUR", 0, 200, 0, "", 1, 25}},
            1,
            {{0, "2.00", 0, 0}, {0, "2.00", 0, 0}, {2, "Roll 25 x 2.00 (1)", 0, 0}, {2, "Roll 25 x 2.00 (2)", 0, 0}}},
        BuildCase{"LastMatchingPackageItemWins",
                  {{100, 3, 100}, {100, 3, 250}},
                  {{"EUR", 1, 100, 0, "", 3, 100}},
                  1,
                  {{1, "1.00", 0, 0}, {2, "<GroupClip> 100 x 1.00", 2, 0}}}),
    [](const ::testing::TestParamInfo<BuildCase> &info) { return std::string(info.param.Name); });

// Item values are hundredths. The -250 item shows as "-2,50" and comes before the 0.50 lines,
// because the sheet orders by value.
TEST(BuildLinesExtra, DecimalSeparatorOfTheLocale)
{
    SheetOptions options = Options();
    options.DecimalSeparator = ",";
    TCountInfos lines = BuildSheetLines(Counting({{50, 0, 1}, {50, 0, 1}, {-250, 0, 1}}), nullptr, options);
    EXPECT_EQ(Captions(lines), (std::vector<std::string>{"-2,50", "0,50 (1)", "0,50 (2)"}));
}

TEST(BuildLinesExtra, PackagedLineCarriesItsPieces)
{
    // 300 pieces of 10.00 in packages of 100 give 3 packages.
    TCountInfos lines =
        BuildSheetLines(Counting({{1000, 3, 300}}), Denominations({{"EUR", 1, 1000, 0, "", 3, 100}}), Options());
    ASSERT_EQ(lines.size(), 2u);
    const TCountInfo &pack = lines[1];
    EXPECT_EQ(pack.Section, SectionPackaged);
    // Amounts are in ten-thousandths. One piece of 10.00 is 10 × 10000, and a package of 100
    // pieces is 100 times that, so the line total of 3 packages is 3 × 1000.00.
    EXPECT_EQ(pack.UnitValue, 100 * 10 * 10000);
    EXPECT_EQ(pack.PieceValue, 10 * 10000);
    EXPECT_EQ(pack.PieceSection, SectionBankNotes);
    EXPECT_EQ(pack.Quantity, 3);
    EXPECT_EQ(pack.LineTotal, 3 * 1000 * 10000LL);
}

TEST(BuildLinesExtra, InitialCashIsDeductedInTheRightColumn)
{
    // Options(100) adds an initial cash line of 100.00, typed in the right column and counted
    // negative. So 150 coins of 1.00 (1500000) minus 1000000 leave 500000, which is 50.00.
    TCountInfos lines = BuildSheetLines(Counting({{100, 0, 150}}), nullptr, Options(100));
    ASSERT_EQ(lines.size(), 2u);
    const TCountInfo &cash = lines[1];
    EXPECT_EQ(cash.Section, SectionOthers);
    EXPECT_EQ(cash.Caption, "Initial cash");
    EXPECT_EQ(cash.LineFlags, AmountTyped | RightColumn);
    EXPECT_EQ(cash.UnitValue, 1000000);
    EXPECT_EQ(cash.LineTotal, -1000000);
    EXPECT_EQ(ComputeTotals(lines).Total, 50 * 10000);

    SheetLayout layout = LayOutSheet(lines);
    auto amount = std::find_if(layout.Items.begin(), layout.Items.end(), [](const SheetItem &item) {
        return item.Kind == SheetItemKind::AmountEdit && item.Line == 1;
    });
    ASSERT_NE(amount, layout.Items.end());
    EXPECT_EQ(amount->Rect.X, layout.ColumnX[SectionOthers] + RightAmountX);
    EXPECT_FALSE(amount->ReadOnly);
    EXPECT_EQ(ComputeTotals(lines).Total, 50 * 10000); // laying out keeps a typed amount's total

    // A zero initial cash adds no line, leaving only the coin line.
    EXPECT_TRUE(BuildSheetLines(Counting({{100, 0, 150}}), nullptr, Options(0)).size() == 1);
}

TEST(BuildLinesExtra, TraceNamesEveryLine)
{
    // The trace starts with the line count, then gives each line's index, caption and section,
    // shown as Kind.
    TCountInfos lines = BuildSheetLines(Counting({{50, 0, 1}, {1000, 1, 1}}), nullptr, Options());
    EXPECT_EQ(SheetTraceLines(lines),
              (std::vector<std::string>{"Result (2 items)", "Item[ 0 ]     Name = 0.50     Kind = 0",
                                        "Item[ 1 ]     Name = 10.00     Kind = 1"}));
}

// ---------------------------------------------------------------------------------------------

TCountInfo Line(std::uint8_t section, std::int64_t unit, std::int32_t number, std::string caption,
                std::int64_t piece = 0, std::uint8_t pieceSection = 0)
{
    // Sets only the fields the sheet order compares. All other fields keep their defaults.
    TCountInfo l;
    l.Section = section;
    l.UnitValue = unit;
    l.Number = number;
    l.Caption = std::move(caption);
    l.PieceValue = piece;
    l.PieceSection = pieceSection;
    return l;
}

// The order is section, then unit value, then number, then caption compared ordinally. For
// packaged lines (section 2), the pieces' section and piece value decide before the unit value.
// Equal lines give false, so the order is strict.
TEST(SheetOrder, ComesBefore)
{
    struct Case {
        TCountInfo A, B;
        bool Before;
    };
    const Case cases[] = {
        {Line(0, 500, 0, "z"), Line(1, 100, 0, "a"), true},
        {Line(1, 100, 0, "a"), Line(0, 500, 0, "z"), false},
        {Line(0, 100, 0, "z"), Line(0, 200, 0, "a"), true},
        {Line(0, 200, 1, "a"), Line(0, 200, 2, "a"), true},
        {Line(0, 200, 1, "B"), Line(0, 200, 1, "a"), true}, // ordinal: upper case first
        {Line(0, 200, 1, "a"), Line(0, 200, 1, "a"), false},
        {Line(2, 9000, 0, "a", 100, 1), Line(2, 10, 0, "a", 50, 0), false}, // pieces' section first
        {Line(2, 9000, 0, "a", 100, 0), Line(2, 10, 0, "a", 50, 0), false}, // then the piece value
        {Line(2, 10, 0, "a", 50, 0), Line(2, 9000, 0, "a", 100, 0), true},
        {Line(2, 10, 1, "a", 50, 0), Line(2, 10, 2, "a", 50, 0), true},
    };
    // The index is printed so a failing case can be found in the array.
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(ComesBefore(cases[k].A, cases[k].B), cases[k].Before) << "case " << k;
}

TEST(SheetOrder, SortGivesTheSheetOrderFromAnyStart)
{
    // Every caption is distinct, so comparing captions checks the full order.
    const TCountInfos sorted = {Line(0, 100, 0, "1"),     Line(0, 200, 1, "2a"),      Line(0, 200, 2, "2b"),
                                Line(1, 50000, 0, "500"), Line(2, 10, 0, "r", 50, 0), Line(2, 5, 0, "n", 1000, 1),
                                Line(3, 0, 0, "cash"),    Line(3, 700, 0, "own")};
    // The fixed seed makes the 20 shuffles the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        TCountInfos lines = sorted;
        std::shuffle(lines.begin(), lines.end(), random);
        SortLines(lines);
        EXPECT_EQ(Captions(lines), Captions(sorted)) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(SheetEdits, QuantityText)
{
    // Text that is not a whole number in range gives 0 rather than an error. Blanks around the
    // digits and leading zeros are accepted, and 999999 is the largest quantity taken.
    const std::pair<const char *, std::int32_t> cases[] = {
        {"12", 12},        {"", 0},           {"12a", 0},         {"abc", 0},
        {"-5", 0},         {" 5", 5}, // pasted with blanks: what is shown
        {" 7 ", 7},        {"0", 0},          {"007", 7},         {"999999", 999999},
        {"1000000", 0}, // beyond the sheet's limit
        {"2147483647", 0}, {"2147483648", 0}, {"99999999999", 0}, {"1.5", 0}};
    for (const auto &[text, value] : cases)
        EXPECT_EQ(QuantityFromText(text), value) << '"' << text << '"';
}

TEST(SheetEdits, AmountText)
{
    struct Case {
        const char *Text;
        const char *Separator;
        std::int64_t Units;
    };
    // The result is in ten-thousandths: "12.50" gives 125000. A dot is accepted even when the
    // separator is a comma, but not the other way round. Signs, exponents, thousands groups and
    // trailing letters all give 0. A fifth decimal rounds half up: 0.12345 gives 1235 and 0.12344
    // gives 1234.
    const Case cases[] = {
        {"12.50", ".", 125000}, {"12,50", ",", 125000}, {"12.5", ",", 125000},  {"1.234,5", ",", 0},
        {"12,50", ".", 0},      {"abc", ".", 0},        {"-3", ".", 0},         {"", ".", 0},
        {"+3", ".", 0},         {"0.12345", ".", 1235}, {"0.12344", ".", 1234}, {"1e3", ".", 0},
        {"100", ".", 1000000},  {"0.1234x", ".", 0},    {"0.12345x", ".", 0},
    };
    // The separator is printed with the text because the same text parses differently under each
    // separator.
    for (const Case &c : cases)
        EXPECT_EQ(AmountFromText(c.Text, c.Separator), c.Units) << '"' << c.Text << "\" with " << c.Separator;
}

TEST(SheetEdits, EditsFollowTheLine)
{
    // A unit of 5000 (0.50) typed as quantity 12 totals 60000. Invalid text zeroes both quantity
    // and total.
    TCountInfo coin = Line(0, 5000, 0, "0.50");
    EditQuantity(coin, "12");
    EXPECT_EQ(coin.Quantity, 12);
    EXPECT_EQ(coin.LineTotal, 60000);
    EditQuantity(coin, "12x");
    EXPECT_EQ(coin.Quantity, 0);
    EXPECT_EQ(coin.LineTotal, 0);
    EXPECT_EQ(coin.QuantityText, "12x"); // what was typed stays on the line

    // With RightColumn the typed 25.10 is stored negative, both as unit value and as total.
    // Without it, as for the credit below, the amount stays positive.
    TCountInfo debit = Line(3, 0, 0, "Debit");
    debit.LineFlags = AmountTyped | RightColumn;
    EditAmount(debit, "25.10");
    EXPECT_EQ(debit.UnitValue, -251000);
    EXPECT_EQ(debit.LineTotal, -251000);
    EXPECT_EQ(debit.AmountText, "25.10");

    TCountInfo credit = Line(3, 0, 0, "Credit");
    credit.LineFlags = AmountTyped;
    // Under a comma separator "7,5" is 7.50, which is 75000. The later call without a separator
    // rejects "seven" and gives 0.
    EditAmount(credit, "7,5", ",");
    EXPECT_EQ(credit.LineTotal, 75000);
    EditAmount(credit, "seven");
    EXPECT_EQ(credit.LineTotal, 0);

    // The caption is taken as typed, blanks included.
    EditCaption(credit, "  Voucher ");
    EXPECT_EQ(credit.Caption, "  Voucher ");
}

TEST(SheetTotalsTest, SubtotalsAndTotal)
{
    // Subtotals are kept per section, four in all. Shown is true only for sections holding a line,
    // even when their sum is small or negative. The total is 15000 + 1 − 7 = 14994.
    TCountInfos lines = {Line(0, 5000, 0, "a"), Line(0, 10000, 0, "b"), Line(3, 0, 0, "c")};
    lines[0].LineTotal = 15000;
    lines[1].LineTotal = 1;
    lines[2].LineTotal = -7;
    SheetTotals totals = ComputeTotals(lines);
    EXPECT_EQ(totals.Subtotal, (std::array<std::int64_t, 4>{15001, 0, 0, -7}));
    EXPECT_EQ(totals.Shown, (std::array<bool, 4>{true, false, false, true}));
    EXPECT_EQ(totals.Total, 14994);
    EXPECT_EQ(ComputeTotals({}).Total, 0);
}

// ---------------------------------------------------------------------------------------------

TEST(ValuesDataSet, HoldsEveryLineSubtotalAndTotal)
{
    // Initial cash is 100.00. There are four 0.50 coins, two 10.00 notes, and 100 pieces of 0.50
    // that make 2 rolls of 50. The 2.00 row gives a coin line and an empty roll line.
    TCountInfos lines =
        BuildSheetLines(Counting({{50, 0, 4}, {1000, 1, 2}, {50, 2, 100}}),
                        Denominations({{"EUR", 0, 50, 0, "", 1, 50}, {"EUR", 0, 200, 0, "", 1, 25}}), Options(100));
    LayOutSheet(lines); // both rolls stand beside their coins
    // Index 1 is the 2.00 coin line, which follows the 0.50 line in sheet order. Three pieces make
    // 60000.
    EditQuantity(lines[1], "3");
    IMemDataSetPtr values = BuildValuesDataSet(lines, Translate);
    const std::vector<countingtest::Row> rows = countingtest::RowsOf(values);
    // A type 4 subtotal row follows each section, and the type 5 total row comes last. The sum
    // 80000 + 200000 + 500000 − 1000000 gives −220000.
    const std::vector<countingtest::Row> expected = {
        {0, "0.50", 4, 20000},          {0, "2.00", 3, 60000},        {4, "<Subtotal>", 0, 80000},
        {1, "10.00", 2, 200000},        {4, "<Subtotal>", 0, 200000}, {2, "Roll 50 x 0.50", 2, 500000},
        {2, "Roll 25 x 2.00", 0, 0},    {4, "<Subtotal>", 0, 500000}, {3, "Initial cash", 0, -1000000},
        {4, "<Subtotal>", 0, -1000000}, {5, "<Total>", 0, -220000},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].Type, expected[k].Type) << k;
        EXPECT_EQ(rows[k].Name, expected[k].Name) << k;
        EXPECT_EQ(rows[k].Count, expected[k].Count) << k;
        EXPECT_EQ(rows[k].Total, expected[k].Total) << k;
    }
    EXPECT_EQ(values->FieldName(0), "Type");
    EXPECT_EQ(values->FieldName(3), "Total");
    EXPECT_EQ(values->FieldType(3), mftCurrency);
}

TEST(ValuesDataSet, EmptySheetHasOnlyTheTotal)
{
    IMemDataSetPtr values = BuildValuesDataSet({});
    ASSERT_EQ(values->RecordCount(), 1);
    EXPECT_EQ(values->First()->GetInteger(0), ValuesTotal);
    EXPECT_EQ(values->First()->GetAnsiString(1), "Total");
    EXPECT_EQ(values->First()->GetCurrency(3), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(CountingTexts, ReportFileName)
{
    // The number is padded to six digits, and longer numbers are kept whole. A slash in the name
    // becomes an underscore, and an empty name leaves the blank before ".pdf".
    EXPECT_EQ(ReportFileName(42, "0007  ANNA"), "000042 0007  ANNA.pdf");
    EXPECT_EQ(ReportFileName(43, ""), "000043 .pdf");
    EXPECT_EQ(ReportFileName(1234567, "x"), "1234567 x.pdf");
    EXPECT_EQ(ReportFileName(5, "0001  A/B"), "000005 0001  A_B.pdf");
}

TEST(CountingTexts, EmployeeEntry)
{
    // The ID is padded to four digits, longer IDs are kept, and two blanks separate it from the
    // name.
    EXPECT_EQ(EmployeeEntryText(7, "ANNA"), "0007  ANNA");
    EXPECT_EQ(EmployeeEntryText(12345, "Bo"), "12345  Bo");
    EXPECT_EQ(EmployeeEntryText(0, ""), "0000  ");
}

TEST(CountingTexts, CsvFile)
{
    EXPECT_EQ(ReportCsvText({}), "");
    // Each line gets CRLF, and no quoting or escaping is added.
    EXPECT_EQ(ReportCsvText({"Till;1", "\"a;b\";2"}), "Till;1\r\n\"a;b\";2\r\n");
}

TEST(CountingTexts, Amounts)
{
    // FormatHundredths takes hundredths. FormatUnits2 takes ten-thousandths and rounds to two
    // decimals, half away from zero: 12350 gives 1.24 and −12350 gives −1.24.
    EXPECT_EQ(FormatHundredths(50), "0.50");
    EXPECT_EQ(FormatHundredths(-5), "-0.05");
    EXPECT_EQ(FormatHundredths(123456, ","), "1234,56");
    EXPECT_EQ(FormatUnits2(12345), "1.23");
    EXPECT_EQ(FormatUnits2(12350), "1.24");
    EXPECT_EQ(FormatUnits2(-12350), "-1.24");
}

// ---------------------------------------------------------------------------------------------

IMemDataSetPtr OspreyReport(const std::vector<std::tuple<std::string, int, int, int>> &rows)
{
    // Builds a report in the four-field shape OspreyResultToCounting reads. Piece values and
    // values are whole euros.
    IMemDataSetPtr ds = NewMemDataSet();
    ds->AddField(mftAnsiString, "Denomination");
    ds->AddField(mftInteger, "Value/piece");
    ds->AddField(mftInteger, "Count");
    ds->AddField(mftInteger, "Value");
    for (const auto &[name, piece, count, value] : rows) {
        TMemRecord *r = ds->Append();
        r->SetAnsiString(0, name);
        r->SetInteger(1, piece);
        r->SetInteger(2, count);
        r->SetInteger(3, value);
    }
    return ds;
}

TEST(OspreyCounting, RowsBecomeBanknoteItems)
{
    int dropped = -1;
    // A 5-euro row becomes item 1 with value 500 hundredths, flags 1 and count 3. Items are
    // indexed from 1. The "<SUM>" row gives no item, and the total of 55 euros becomes 5500.
    TBrenmarkResult r = OspreyResultToCounting(
        OspreyReport({{"Euro5", 5, 3, 15}, {"Euro20", 20, 2, 40}, {"<SUM>", 5, 0, 55}}), &dropped);
    EXPECT_EQ(r.Currency, "EUR");
    EXPECT_EQ(r.Total, 5500);
    EXPECT_EQ(r.ItemCount(), 2);
    EXPECT_EQ(r.Value[1], 500);
    EXPECT_EQ(r.Flags[1], 1);
    EXPECT_EQ(r.Count[1], 3);
    EXPECT_EQ(r.Value[2], 2000);
    EXPECT_EQ(r.Count[2], 2);
    EXPECT_EQ(r.Weight[2], 0);
    EXPECT_EQ(dropped, 0);

    // Without a report the result is empty but still in EUR.
    TBrenmarkResult none = OspreyResultToCounting(nullptr);
    EXPECT_EQ(none.Currency, "EUR");
    EXPECT_EQ(none.ItemCount(), 0);
}

TEST(OspreyCounting, RowsBeyondSixtyThreeJoinTheirValue)
{
    std::vector<std::tuple<std::string, int, int, int>> rows;
    // 63 distinct piece values fill every item.
    for (int k = 0; k < 63; ++k)
        rows.push_back({"Euro5", 5 + k, 1, 5 + k});
    // A 64th row with an existing piece value adds to that item: 1 + 10 = 11. A row with a new
    // value finds no room and is counted in dropped.
    rows.push_back({"Euro5", 5, 10, 50});     // joins item 1
    rows.push_back({"Euro500", 500, 1, 500}); // no item of 500 and no room
    int dropped = -1;
    TBrenmarkResult r = OspreyResultToCounting(OspreyReport(rows), &dropped);
    EXPECT_EQ(r.ItemCount(), 63);
    EXPECT_EQ(r.Count[1], 11);
    EXPECT_EQ(dropped, 1);
}

} // namespace
