// What a cashier may type into the sheet: the reading of quantity and amount texts, the limits, the
// arithmetic that never wraps, and the first fault that keeps a counting from being finalised.
#include "counting/SheetEntries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace counting;

namespace {

constexpr std::int64_t I64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64Min = std::numeric_limits<std::int64_t>::min();

TEST(SheetEntries, QuantityTexts)
{
    struct Case {
        const char *Text;
        std::int32_t Value;
        EntryFault Fault;
    };
    const Case cases[] = {
        {"", 0, EntryFault::None},
        {"12", 12, EntryFault::None},
        {" 7 ", 7, EntryFault::None},     // pasted with blanks: taken as shown
        {"\t7\r\n", 7, EntryFault::None}, // pasted from a spreadsheet cell
        {"\xC2\xA0"
         "7",
         7, EntryFault::None}, // a no-break space
        {"007", 7, EntryFault::None},
        {"999999", MaxQuantity, EntryFault::None},
        {"1000000", 0, EntryFault::TooLarge},
        {"99999999", 0, EntryFault::TooLarge},
        {"2147483647", 0, EntryFault::TooLarge},
        {"99999999999999999999", 0, EntryFault::TooLarge},
        {"abc", 0, EntryFault::NotANumber},
        {"hello 12", 0, EntryFault::NotANumber},
        {"world", 0, EntryFault::NotANumber},
        {"12a", 0, EntryFault::NotANumber},
        {"1 2", 0, EntryFault::NotANumber},
        {"+5", 0, EntryFault::NotANumber},
        {"-5", 0, EntryFault::Negative},
        {"1.5", 0, EntryFault::NotWhole},
        {"12,50", 0, EntryFault::NotWhole},
        {"1.", 0, EntryFault::NotANumber},
        {"-", 0, EntryFault::NotANumber},
    };
    for (const Case &c : cases) {
        const QuantityEntry entry = ReadQuantity(c.Text);
        EXPECT_EQ(entry.Value, c.Value) << '"' << c.Text << '"';
        EXPECT_EQ(entry.Fault, c.Fault) << '"' << c.Text << '"';
    }
}

TEST(SheetEntries, AmountTexts)
{
    struct Case {
        const char *Text;
        const char *Separator;
        std::int64_t Value;
        EntryFault Fault;
    };
    const Case cases[] = {
        {"", ".", 0, EntryFault::None},
        {"12.50", ".", 125000, EntryFault::None},
        {"12,50", ",", 125000, EntryFault::None},
        {"12.50", ",", 125000, EntryFault::None}, // a "." is always a decimal point
        {" 20 ", ".", 200000, EntryFault::None},
        {"0.12345", ".", 1235, EntryFault::None}, // the fourth decimal rounded
        {"99999999.99", ".", MaxLineAmount, EntryFault::None},
        {"99999999.9999", ".", MaxLineAmount + 99, EntryFault::TooLarge},
        {"100000000", ".", 0, EntryFault::TooLarge},
        {"999999999999999999999", ".", 0, EntryFault::TooLarge},
        {"12,50", ".", 0, EntryFault::NotANumber}, // a comma is no separator in this language
        {"1.234,5", ",", 0, EntryFault::NotANumber},
        {"abc", ".", 0, EntryFault::NotANumber},
        {"hello 12", ".", 0, EntryFault::NotANumber},
        {"1e3", ".", 0, EntryFault::NotANumber},
        {"+3", ".", 0, EntryFault::NotANumber},
        {".5", ".", 0, EntryFault::NotANumber},
        {"0.1234x", ".", 0, EntryFault::NotANumber},
        {"-20", ".", 0, EntryFault::Negative},
        {"-0.01", ".", 0, EntryFault::Negative},
    };
    for (const Case &c : cases) {
        const AmountEntry entry = ReadAmount(c.Text, c.Separator);
        EXPECT_EQ(entry.Fault, c.Fault) << '"' << c.Text << "\" with " << c.Separator;
        EXPECT_EQ(entry.Value, c.Fault == EntryFault::None ? c.Value : 0) << '"' << c.Text << '"';
    }
}

TEST(SheetEntries, ArithmeticSaturatesInsteadOfWrapping)
{
    EXPECT_EQ(LineProduct(3, 5000), 15000);
    EXPECT_EQ(LineProduct(-3, 5000), -15000);
    EXPECT_EQ(LineProduct(2147483647, 214748364700), I64Max);
    EXPECT_EQ(LineProduct(-2147483647, 214748364700), I64Min);
    EXPECT_EQ(LineProduct(2147483647, -214748364700), I64Min);
    EXPECT_EQ(SaturatedSum(1, 2), 3);
    EXPECT_EQ(SaturatedSum(I64Max, 1), I64Max);
    EXPECT_EQ(SaturatedSum(I64Min, -1), I64Min);
    EXPECT_EQ(SaturatedSum(I64Max, I64Min), -1);
}

// A sheet of one coin line (0.50, counted), one typed line and one deducted typed line.
TCountInfos SmallSheet()
{
    TCountInfo coin;
    coin.Section = SectionCoins;
    coin.Caption = "0.50";
    coin.UnitValue = 5000;
    TCountInfo voucher;
    voucher.Section = SectionOthers;
    voucher.Caption = "Voucher";
    voucher.LineFlags = AmountTyped;
    TCountInfo paidOut = voucher;
    paidOut.Caption = "Paid out";
    paidOut.LineFlags = AmountTyped | RightColumn;
    return {coin, voucher, paidOut};
}

TEST(SheetEntries, FirstFaultNamesTheFieldAndWhy)
{
    struct Case {
        const char *Name;
        const char *Quantity; // the coin's text
        const char *Voucher;
        const char *PaidOut;
        std::optional<SheetFault> Fault;
    };
    const Case cases[] = {
        {"all empty", "", "", "", std::nullopt},
        {"all fine", "12", "25.10", "20", std::nullopt},
        {"letters in a quantity", "abc", "", "", SheetFault{SheetField::Quantity, 0, 0, EntryFault::NotANumber}},
        {"negative quantity", "-5", "", "", SheetFault{SheetField::Quantity, 0, 0, EntryFault::Negative}},
        {"decimals in a quantity", "1.5", "", "", SheetFault{SheetField::Quantity, 0, 0, EntryFault::NotWhole}},
        {"the first of two faults", "x", "y", "", SheetFault{SheetField::Quantity, 0, 0, EntryFault::NotANumber}},
        {"words in an amount", "", "world", "", SheetFault{SheetField::Amount, 1, 3, EntryFault::NotANumber}},
        {"negative paid out", "", "", "-20", SheetFault{SheetField::Amount, 2, 3, EntryFault::Negative}},
        {"a comma in English", "", "12,50", "", SheetFault{SheetField::Amount, 1, 3, EntryFault::NotANumber}},
    };
    for (const Case &c : cases) {
        TCountInfos lines = SmallSheet();
        EditQuantity(lines[0], c.Quantity);
        EditAmount(lines[1], c.Voucher);
        EditAmount(lines[2], c.PaidOut);
        EXPECT_EQ(FirstFault(lines), c.Fault) << c.Name;
        if (c.Fault) {
            EXPECT_STRNE(SheetFaultKey(*c.Fault), "") << c.Name;
        }
    }
}

TEST(SheetEntries, LimitsOfLinesAndTotals)
{
    // The largest quantity of the largest value a line may hold is accepted; one piece more is not.
    TCountInfos lines = SmallSheet();
    lines[0].UnitValue = 1000000; // 100.00
    EditQuantity(lines[0], "999999");
    EXPECT_EQ(lines[0].LineTotal, 999999000000);
    EXPECT_EQ(FirstFault(lines), std::nullopt);
    lines[0].UnitValue = 1000100; // 100.01: 99,999,999.99 plus
    EditQuantity(lines[0], "999999");
    EXPECT_EQ(FirstFault(lines), (SheetFault{SheetField::Amount, 0, 0, EntryFault::TooLarge}));

    // A quantity the scale delivered beyond the limit (no text typed).
    lines = SmallSheet();
    lines[0].Quantity = MaxQuantity + 1;
    ComputeLineTotals(lines);
    EXPECT_EQ(FirstFault(lines), (SheetFault{SheetField::Quantity, 0, 0, EntryFault::TooLarge}));

    // Eleven full lines go beyond what a subtotal may hold; ten do not.
    lines = SmallSheet();
    for (int k = 0; k < 11; ++k) {
        TCountInfo line = lines[1];
        EditAmount(line, "99999999.99");
        lines.push_back(line);
    }
    EXPECT_EQ(FirstFault(lines), (SheetFault{SheetField::Total, -1, SectionOthers, EntryFault::TotalTooLarge}));
    lines.resize(3 + 10);
    EXPECT_EQ(FirstFault(lines), std::nullopt) << "ten full lines are 999,999,999.90";
    EXPECT_EQ(ComputeTotals(lines).Total, 10 * MaxLineAmount);

    // The scale's values at their largest never make the sums wrap.
    lines = SmallSheet();
    lines[0].Quantity = 2147483647;
    lines[0].UnitValue = 214748364700;
    lines.push_back(lines[0]);
    ComputeLineTotals(lines);
    EXPECT_EQ(ComputeTotals(lines).Total, I64Max);
    EXPECT_TRUE(FirstFault(lines).has_value());
}

TEST(SheetEntries, OpeningTimeIsCutToTheSecond)
{
    // 23:02:01.6 on a day: the sheet, the report and the listing all say 23:02:01.
    const double day = 46368.0;
    const double when = day + (23 * 3600 + 2 * 60 + 1.6) / 86400.0;
    EXPECT_DOUBLE_EQ(CutToSecond(when), day + (23 * 3600 + 2 * 60 + 1) / 86400.0);
    // A whole second held a hair below itself stays that second.
    const double whole = day + (23 * 3600 + 2 * 60 + 1) / 86400.0;
    EXPECT_DOUBLE_EQ(CutToSecond(std::nextafter(whole, 0.0)), whole);
    EXPECT_DOUBLE_EQ(CutToSecond(whole), whole);
}

} // namespace
