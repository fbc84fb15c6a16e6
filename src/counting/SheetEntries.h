// What a cashier may type into the cash sheet, and the limits every line and total keeps.
//
// The limits are what the sheet can show whole in its fields, what the report prints exactly and
// what 64-bit arithmetic sums without overflow, with room to spare: a line holds at most 999,999
// pieces or packages and at most 99,999,999.99 currency units, a subtotal or the total at most
// 999,999,999.99. An entry beyond them, or one that is no number of the field's kind, is a fault;
// the screen lets no counting with a fault be finalised and names the first one.
#pragma once

#include "counting/CountSheet.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace counting {

inline constexpr std::int32_t MaxQuantity = 999'999;
inline constexpr std::int64_t MaxLineAmount = 999'999'999'900;    // 99,999,999.99 in 1/10000 units
inline constexpr std::int64_t MaxTotalAmount = 9'999'999'999'900; // 999,999,999.99

// Why an entry is not taken.
enum class EntryFault {
    None,
    NotANumber,   // "abc", "hello 12", "1e3", a second separator
    NotWhole,     // a quantity with decimals ("1.5")
    Negative,     // "-5": quantities and amounts are typed as 0 or more
    TooLarge,     // beyond MaxQuantity or MaxLineAmount
    TotalTooLarge // a subtotal or the total beyond MaxTotalAmount
};

struct QuantityEntry {
    std::int32_t Value = 0; // 0 when there is a fault
    EntryFault Fault = EntryFault::None;
};
// A quantity field's text: blanks around it are ignored, empty is 0, otherwise digits only.
QuantityEntry ReadQuantity(std::string_view text);

struct AmountEntry {
    std::int64_t Value = 0; // 1/10000 units; 0 when there is a fault
    EntryFault Fault = EntryFault::None;
};
// An amount field's text: blanks around it are ignored, empty is 0, otherwise digits with at most one
// decimal separator (the given one; a "." is always accepted too; no grouping). Digits beyond the
// fourth decimal are rounded half away from zero. Beyond `limit` is TooLarge.
AmountEntry ReadAmount(std::string_view text, std::string_view decimalSeparator = ".",
                       std::int64_t limit = MaxLineAmount);

// quantity x unit value, saturated at the int64 range instead of overflowing; a result beyond
// MaxLineAmount is a fault of the line either way.
std::int64_t LineProduct(std::int32_t quantity, std::int64_t unitValue);
// a + b saturated at the int64 range.
std::int64_t SaturatedSum(std::int64_t a, std::int64_t b);

enum class SheetField { Quantity, Amount, Total, Expected };
struct SheetFault {
    SheetField Field = SheetField::Quantity;
    int Line = -1;    // the line, or -1 for a subtotal or the total
    int Section = -1; // the section of a subtotal; -1 with the total
    EntryFault Fault = EntryFault::None;
    bool operator==(const SheetFault &) const = default;
};
// The translation key of a fault's message ("EntryNotANumber", "EntryQuantityTooLarge", ...); the
// "...TooLarge" texts hold a "%s" for the limit.
const char *SheetFaultKey(const SheetFault &fault);

// The first fault of the sheet in line order, then the subtotals and the total; none when every
// entry is taken as shown.
std::optional<SheetFault> FirstFault(const TCountInfos &lines, std::string_view decimalSeparator = ".");

// The cash the till was expected to hold: none while its text is empty (or has a fault).
std::optional<std::int64_t> ExpectedAmount(const OpenCounting &counting, std::string_view decimalSeparator = ".");
// What the counting's total is over (positive) or short (negative) of the expected cash.
std::int64_t ExpectedDifference(std::int64_t total, std::int64_t expected);
// FirstFault of the sheet's lines, then the expected cash's text: what keeps a counting from being stored.
std::optional<SheetFault> CountingFault(const OpenCounting &counting, std::string_view decimalSeparator = ".");

} // namespace counting
