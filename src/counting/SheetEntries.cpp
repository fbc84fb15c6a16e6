/*
 * Reads typed quantities and amounts into numbers with a fault kind, and checks a whole sheet
 * against its limits. ReadQuantity and ReadAmount trim pasted whitespace, classify the text and
 * stop before any limit is passed. FirstFault walks the lines in order and then the shown section
 * subtotals and the grand total, returning the first problem found. CountingFault adds the
 * expected cash check, and ExpectedAmount and ExpectedDifference use the same reading. LineProduct
 * and SaturatedSum clamp at the 64-bit limits instead of overflowing.
 */
#include "counting/SheetEntries.h"

#include "dataset/Amount.h"

#include <limits>
#include <string>

namespace counting {

namespace {

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();

// Pasted text often carries blanks, tabs, a line end or a no-break space around the number.
std::string_view trimmed(std::string_view text)
{
    // Returns how many bytes the blank at `at` takes: 1 for an ASCII blank, tab, CR or LF, 2 for
    // the UTF-8 no-break space C2 A0, and 0 otherwise.
    auto blankAt = [](std::string_view s, std::size_t at) -> std::size_t {
        if (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n'))
            return 1;
        if (at + 1 < s.size() && s[at] == '\xC2' && s[at + 1] == '\xA0')
            return 2;
        return 0;
    };
    while (std::size_t n = blankAt(text, 0))
        text.remove_prefix(n);
    // At the end, a one-byte blank is checked before the two-byte no-break space, and the loop
    // repeats until neither is found.
    for (;;) {
        if (!text.empty() && blankAt(text, text.size() - 1) == 1)
            text.remove_suffix(1);
        else if (text.size() >= 2 && blankAt(text, text.size() - 2) == 2)
            text.remove_suffix(2);
        else
            return text;
    }
}

bool allDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // An empty text counts as not all digits, so "-" alone and a separator with no digits on one
    // side are not read as numbers.
    return !text.empty();
}

// Negating the smallest 64-bit value would overflow, so its magnitude is clamped to the largest.
std::int64_t magnitude(std::int64_t value) { return value == Int64Min ? Int64Max : (value < 0 ? -value : value); }

} // namespace

QuantityEntry ReadQuantity(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return {};
    // "-12" is Negative, but "-1.5" or "-x" falls through and is reported by the checks below.
    if (text[0] == '-' && allDigits(text.substr(1)))
        return {0, EntryFault::Negative};
    if (!allDigits(text)) {
        // "1.5" or "1,5" is NotWhole; "1e3", "1.2.3" or "abc" is NotANumber.
        const std::size_t separator = text.find_first_of(".,");
        const bool decimal = separator != std::string_view::npos && allDigits(text.substr(0, separator)) &&
                             allDigits(text.substr(separator + 1));
        return {0, decimal ? EntryFault::NotWhole : EntryFault::NotANumber};
    }
    std::int32_t value = 0;
    // The limit is checked after each digit, so a long run of digits stops as soon as it passes
    // MaxQuantity.
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > MaxQuantity)
            return {0, EntryFault::TooLarge};
    }
    return {value, EntryFault::None};
}

AmountEntry ReadAmount(std::string_view text, std::string_view decimalSeparator, std::int64_t limit)
{
    text = trimmed(text);
    if (text.empty())
        return {};
    // The sign is taken off before parsing, so "-5" still parses and is then reported as Negative,
    // while "-abc" is NotANumber.
    const bool negative = text[0] == '-';
    // The language's decimal separator becomes the "." amounts are written with.
    const std::string_view digits = negative ? text.substr(1) : text;
    // With "," as separator, "12,5" becomes "12.5"; a "." typed in that language is left as it is.
    const std::size_t at =
        decimalSeparator.empty() || decimalSeparator == "." ? std::string_view::npos : digits.find(decimalSeparator);
    std::string normal(digits.substr(0, at));
    if (at != std::string_view::npos)
        normal.append(".").append(digits.substr(at + decimalSeparator.size()));
    // Beyond four decimals the fourth is rounded, as a currency amount is held.
    int roundUp = 0;
    const std::size_t point = normal.find('.');
    // With "12.345678", the rest after the fourth decimal must be digits, the fifth decimal (6)
    // sets roundUp, and the text is cut to "12.3456", so the result is one more in the last of the
    // four decimals.
    if (point != std::string::npos && normal.size() - point - 1 > 4) {
        if (!allDigits(std::string_view(normal).substr(point + 5)))
            return {0, EntryFault::NotANumber};
        roundUp = normal[point + 5] >= '5' ? 1 : 0;
        normal.resize(point + 5);
    }
    // A sign left after the first one has been taken off, such as "--5" or "-+5", is NotANumber.
    if (normal.empty() || normal[0] == '+' || normal[0] == '-')
        return {0, EntryFault::NotANumber};
    amount::ParseError why{};
    const std::optional<std::int64_t> value = amount::Parse(normal, 4, why);
    if (!value)
        return {0, why == amount::ParseError::OutOfRange ? EntryFault::TooLarge : EntryFault::NotANumber};
    if (negative)
        return {0, EntryFault::Negative};
    // The limit is compared after rounding, so an amount that only passes the limit when rounded
    // up is TooLarge.
    if (*value + roundUp > limit)
        return {0, EntryFault::TooLarge};
    return {*value + roundUp, EntryFault::None};
}

std::int64_t LineProduct(std::int32_t quantity, std::int64_t unitValue)
{
    std::int64_t product = 0;
    // When the product does not fit, the result is clamped to the 64-bit minimum if the signs
    // differ and to the maximum otherwise.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(quantity), unitValue, &product))
        return (quantity < 0) != (unitValue < 0) ? Int64Min : Int64Max;
    return product;
}

std::int64_t SaturatedSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // An addition can only overflow when both operands have the same sign, so the sign of b gives
    // the direction of the clamp.
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? Int64Min : Int64Max;
    return sum;
}

const char *SheetFaultKey(const SheetFault &fault)
{
    switch (fault.Fault) {
    case EntryFault::None:
        return "";
    case EntryFault::NotANumber:
        return "EntryNotANumber";
    case EntryFault::NotWhole:
        return "EntryNotWhole";
    case EntryFault::Negative:
        return "EntryNegative";
    case EntryFault::TooLarge:
        // TooLarge has a separate key for each field, so the message can say which limit was
        // passed.
        return fault.Field == SheetField::Quantity   ? "EntryQuantityTooLarge"
               : fault.Field == SheetField::Expected ? "EntryExpectedTooLarge"
                                                     : "EntryAmountTooLarge";
    case EntryFault::TotalTooLarge:
        return "EntryTotalTooLarge";
    }
    return "";
}

std::optional<SheetFault> FirstFault(const TCountInfos &lines, std::string_view decimalSeparator)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TCountInfo &line = lines[i];
        const int index = static_cast<int>(i);
        // A line whose amount was typed is checked on its amount text and line total only; its
        // quantity is not looked at.
        if (line.LineFlags & AmountTyped) {
            EntryFault fault =
                line.AmountText.empty() ? EntryFault::None : ReadAmount(line.AmountText, decimalSeparator).Fault;
            if (fault == EntryFault::None && magnitude(line.LineTotal) > MaxLineAmount)
                fault = EntryFault::TooLarge;
            if (fault != EntryFault::None)
                return SheetFault{SheetField::Amount, index, line.Section, fault};
            continue;
        }
        EntryFault fault = line.QuantityText.empty() ? EntryFault::None : ReadQuantity(line.QuantityText).Fault;
        // The stored quantity is checked as well, because it can exceed the limit even when the
        // text is empty or valid.
        if (fault == EntryFault::None && (line.Quantity > MaxQuantity || line.Quantity < -MaxQuantity))
            fault = EntryFault::TooLarge;
        if (fault != EntryFault::None)
            return SheetFault{SheetField::Quantity, index, line.Section, fault};
        // Pieces of a large value: the quantity is fine, the line's amount is not.
        if (magnitude(line.LineTotal) > MaxLineAmount)
            return SheetFault{SheetField::Amount, index, line.Section, EntryFault::TooLarge};
    }
    // Totals are checked only after every line has passed, and a section's subtotal counts only
    // when the section is shown. A fault on the grand total reports section -1.
    const SheetTotals totals = ComputeTotals(lines);
    for (int s = 0; s < SectionCount; ++s)
        if (totals.Shown[static_cast<std::size_t>(s)] &&
            magnitude(totals.Subtotal[static_cast<std::size_t>(s)]) > MaxTotalAmount)
            return SheetFault{SheetField::Total, -1, s, EntryFault::TotalTooLarge};
    if (magnitude(totals.Total) > MaxTotalAmount)
        return SheetFault{SheetField::Total, -1, -1, EntryFault::TotalTooLarge};
    return std::nullopt;
}

std::optional<std::int64_t> ExpectedAmount(const OpenCounting &counting, std::string_view decimalSeparator)
{
    if (counting.ExpectedText.empty())
        return std::nullopt;
    // A faulty expected text gives nullopt, the same as an empty one, so callers cannot tell the
    // two apart from this result.
    const AmountEntry entry = ReadAmount(counting.ExpectedText, decimalSeparator, MaxTotalAmount);
    if (entry.Fault != EntryFault::None)
        return std::nullopt;
    return entry.Value;
}

std::int64_t ExpectedDifference(std::int64_t total, std::int64_t expected)
{
    // Computes total minus expected; negating the smallest value would overflow, so it is replaced
    // by the largest before the clamped sum.
    return SaturatedSum(total, expected == Int64Min ? Int64Max : -expected);
}

std::optional<SheetFault> CountingFault(const OpenCounting &counting, std::string_view decimalSeparator)
{
    // Faults on the lines and totals are reported before any fault in the expected cash.
    if (std::optional<SheetFault> fault = FirstFault(counting.Lines, decimalSeparator))
        return fault;
    if (counting.ExpectedText.empty())
        return std::nullopt;
    // The expected cash is one amount of the whole till: it may be as large as the total may.
    const AmountEntry entry = ReadAmount(counting.ExpectedText, decimalSeparator, MaxTotalAmount);
    if (entry.Fault != EntryFault::None)
        return SheetFault{SheetField::Expected, -1, -1, entry.Fault};
    return std::nullopt;
}

} // namespace counting
