// The cash sheet of one counting, without any widget: the lines built from a scale's counting and
// the configured denominations, their order, the edits a cashier makes, the totals and the values
// dataset that is stored when the counting is finalised.
//
// Amounts are signed 64-bit counts of 1/10000 currency units throughout, so totals are exact.
#pragma once

#include "data/DataSetFwd.h"
#include "devices/KestrelDriver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of the sheet. The widget keeps the line's fields beside it (same index).
struct TCountInfo {
    std::uint8_t Section = 0; // 0 coins, 1 banknotes, 2 packaged, 3 others
    std::string Caption;
    std::int32_t Number = 0; // version of the denomination (0 = the only one)
    std::uint8_t LineFlags = 0;
    std::int64_t UnitValue = 0; // one piece, or one roll/bag/clip for a packaged line
    std::int32_t Quantity = 0;
    std::int64_t LineTotal = 0;
    std::int64_t PieceValue = 0;   // packaged lines: one piece inside the package; else 0
    std::uint8_t PieceSection = 0; // packaged lines: section of the pieces inside
    std::int32_t Top = 0;          // vertical position on the sheet, set by the layout
    // The texts of the line's quantity and amount fields as the cashier left them ("" = as built),
    // so a recovered sheet shows exactly what was typed, letters included.
    std::string QuantityText;
    std::string AmountText;

    bool operator==(const TCountInfo &) const = default;
};
using TCountInfos = std::vector<TCountInfo>;

namespace counting {

inline constexpr int SectionCount = 4;
inline constexpr std::uint8_t SectionCoins = 0;
inline constexpr std::uint8_t SectionBankNotes = 1;
inline constexpr std::uint8_t SectionPackaged = 2;
inline constexpr std::uint8_t SectionOthers = 3;
// Types of the values dataset beyond the sections.
inline constexpr std::int32_t ValuesSubtotal = 4;
inline constexpr std::int32_t ValuesTotal = 5;
// The cash the till was expected to hold, when the cashier gave it (after the total row).
inline constexpr std::int32_t ValuesExpected = 6;

// LineFlags bits.
inline constexpr std::uint8_t CaptionEditable = 1;
inline constexpr std::uint8_t RightColumn = 2; // amount in the right-hand column, deducted
inline constexpr std::uint8_t AmountTyped = 4; // no quantity; the amount is typed
inline constexpr std::uint8_t QuantityLocked = 8;

// The Device setting's value for the Osprey scale.
inline constexpr std::int32_t DeviceOsprey = 2;

// Translation keys of the section captions.
inline constexpr std::array<const char *, SectionCount> SectionCaptionKeys = {"Coins", "BankNotes", "Packaged",
                                                                              "Others"};

using TranslateFunction = std::function<std::string(std::string_view key)>;

struct SheetOptions {
    std::int32_t InitialDrawer = 0; // whole currency units; a line only when above 0
    std::int32_t Device = 0;        // DeviceOsprey: only banknote rows of the configured denominations
    // Decimal separator of the captions made from values ("0.50").
    std::string DecimalSeparator = ".";
    // Translation of the keys "InitialCash", "GroupRoll", "GroupBag", "GroupClip"; unset = the key.
    TranslateFunction Translate;
};

// The lines of a counting: the scale's items, the initial cash, the configured denominations of
// the counting's currency (table 0 of the reference datasets; may be null) and their packaged
// lines, in sheet order. Writes the trace lines (SheetTraceLines) to the trace sink.
TCountInfos BuildSheetLines(const TBrenmarkResult &result, const IMemDataSetPtr &denominations,
                            const SheetOptions &options);

// The sheet order: section first; packaged lines by the pieces they hold, other lines by value,
// then version and caption.
bool ComesBefore(const TCountInfo &a, const TCountInfo &b);
// The exchange sort of the sheet (kept as it is: its handling of equal lines decides their order).
void SortLines(TCountInfos &lines);
// "Result (n items)" and one "Item[ i ]     Name = caption     Kind = section" per line.
std::vector<std::string> SheetTraceLines(const TCountInfos &lines);

// A value in hundredths as "%.2f" of currency units with the given decimal separator ("-0.50").
std::string FormatHundredths(std::int64_t hundredths, std::string_view decimalSeparator = ".");
// The same for an amount in 1/10000 units, rounded half away from zero ("%.2f").
std::string FormatUnits2(std::int64_t units10000, std::string_view decimalSeparator = ".");

// The value of a quantity or amount field's text as ReadQuantity / ReadAmount (SheetEntries.h) take
// it, 0 for a text with a fault (which keeps the counting from being finalised).
std::int32_t QuantityFromText(std::string_view text);
std::int64_t AmountFromText(std::string_view text, std::string_view decimalSeparator = ".");

// The edits of the sheet. Quantity: the line total follows. Amount (typed lines): the text,
// negated for a right-hand-column line, becomes value and total. Caption: the text as it is.
void EditQuantity(TCountInfo &line, std::string text);
void EditAmount(TCountInfo &line, std::string text, std::string_view decimalSeparator = ".");
void EditCaption(TCountInfo &line, std::string text);
// Quantity x value for every line whose amount is not typed.
void ComputeLineTotals(TCountInfos &lines);

struct SheetTotals {
    std::array<std::int64_t, SectionCount> Subtotal{};
    std::array<bool, SectionCount> Shown{}; // the section has lines
    std::int64_t Total = 0;                 // the sum of the shown subtotals (sums saturate, never wrap)
    bool operator==(const SheetTotals &) const = default;
};
SheetTotals ComputeTotals(const TCountInfos &lines);

// The values dataset ("Type", "Name", "Count", "Total"): per section its lines in line order and,
// when it has lines, a subtotal row (Type 4, the translation of "Subtotal"); then the total row
// (Type 5, the translation of "Total"); with an expected amount, last its row (Type 6, the
// translation of "Expected").
IMemDataSetPtr BuildValuesDataSet(const TCountInfos &lines, const TranslateFunction &translate = {},
                                  std::optional<std::int64_t> expected = std::nullopt);

// The time a counting is opened, cut to the whole second: the sheet, the report, the listing and
// the database then all show the same second (a fraction would be cut by some and rounded by others).
double CutToSecond(double days);

// Everything of an open counting that must survive: what the scale delivered, the sheet as edited,
// the till and employee chosen and when the counting was opened.
struct OpenCounting {
    TBrenmarkResult Result;
    TCountInfos Lines;
    std::string Currency;
    double When = 0; // days since 30 December 1899
    std::string Till;
    std::int32_t EmployeeID = -1;
    std::string ExpectedText; // the cash the till should hold, as typed; empty when not given
    bool operator==(const OpenCounting &) const = default;
};

} // namespace counting
