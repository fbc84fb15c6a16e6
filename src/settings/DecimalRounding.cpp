/*
 * Turns decimal text into scaled integers without floating point. RoundHalfEven splits the text
 * into a digit string and a power-of-ten exponent, shifts that exponent by the wanted number of
 * decimals and rounds half to even on the dropped digits. WeightFromText, ValueFromText and
 * InitialDrawerFromText call it with 4, 2 and 0 decimals and then apply their own sign and range
 * rules. Trim strips only spaces and tabs, so text with other surrounding whitespace is rejected.
 */
#include "settings/DecimalRounding.h"

#include <cctype>
#include <limits>
#include <string>

namespace settings {

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents beyond this only make zeros or overflow; clamping keeps the arithmetic small.
constexpr long MaxExponent = 100;

} // namespace

// Worked example: "12.345" with 2 decimals gives digits "12345" and exponent -3, so shift is -1,
// whole is "1234" and rest is "5"; nothing follows the 5 and 4 is even, so the result is 1234.
std::optional<std::int64_t> RoundHalfEven(std::string_view text, int decimals, std::string_view decimalSeparator)
{
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // value = digits x 10^exponent
    std::string digits;
    long exponent = 0;
    bool anyDigit = false;
    bool afterSeparator = false;
    std::size_t i = 0;
    // Each digit after the separator lowers the exponent by one. The separator is accepted only
    // once, and any other character ends the scan, leaving the remainder to be checked as an
    // exponent.
    while (i < text.size()) {
        char c = text[i];
        if (IsDigit(c)) {
            digits += c;
            anyDigit = true;
            if (afterSeparator)
                --exponent;
            ++i;
        } else if (!afterSeparator && !decimalSeparator.empty() &&
                   text.substr(i, decimalSeparator.size()) == decimalSeparator) {
            afterSeparator = true;
            i += decimalSeparator.size();
        } else {
            break;
        }
    }
    // A bare sign, a lone separator or an empty text has no digits and is rejected.
    if (!anyDigit)
        return std::nullopt;
    // Only an exponent may follow the digits, so "1.5x" and "1.5e" fail, and so does "1e5x".
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            return std::nullopt;
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (i >= text.size())
            return std::nullopt;
        long e = 0;
        for (; i < text.size(); ++i) {
            if (!IsDigit(text[i]))
                return std::nullopt;
            // Once e reaches 1000, further digits are ignored, so e stays below 10000 and cannot
            // overflow. Such exponents are rejected later by the shift limit or round to zero.
            if (e < MaxExponent * 10)
                e = e * 10 + (text[i] - '0');
        }
        exponent += expNegative ? -e : e;
    }
    // Leading zeros carry nothing and would only look like an overflow.
    std::size_t firstNonZero = digits.find_first_not_of('0');
    // An all-zero mantissa gives 0 whatever its sign or exponent, so "-0e999" is 0.
    if (firstNonZero == std::string::npos)
        return 0;
    digits.erase(0, firstNonZero);

    // Example: "1.5e2" with 0 decimals has digits "15" and exponent -1+2=1, so shift 1 appends one
    // zero and gives 150.
    long shift = exponent + decimals;
    std::string whole;
    bool roundUp = false;
    if (shift >= 0) {
        if (shift > MaxExponent)
            return std::nullopt;
        whole = digits + std::string(static_cast<std::size_t>(shift), '0');
    } else {
        const std::size_t dropped = static_cast<std::size_t>(-shift);
        std::string rest;
        // When every digit is dropped, rest is left-padded with zeros so rest[0] is the first
        // dropped place. With 2 decimals, "0.004" has rest "4" and gives 0, while "0.006" rounds
        // up to 1.
        if (dropped >= digits.size()) {
            rest = std::string(dropped - digits.size(), '0') + digits;
            whole = "0";
        } else {
            whole = digits.substr(0, digits.size() - dropped);
            rest = digits.substr(digits.size() - dropped);
        }
        if (rest[0] > '5') {
            roundUp = true;
        } else if (rest[0] == '5') {
            const bool beyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
            const bool odd = (whole.back() - '0') % 2 == 1;
            roundUp = beyondHalf || odd;
        }
    }
    // int64 has 19 digits; anything longer is out of range.
    if (whole.size() > 19)
        return std::nullopt;
    unsigned long long magnitude = std::stoull(whole);
    if (roundUp)
        ++magnitude;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > limit)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    // The allowed range is symmetric, so the magnitude of the int64 minimum itself is rejected.
    return negative ? -value : value;
}

// Blank text means no own weight and gives 0. Four decimals turn grams into 1/10000 g, so "3.92"
// gives 39200.
std::optional<std::int32_t> WeightFromText(std::string_view text, std::string_view decimalSeparator)
{
    if (Trim(text).empty())
        return 0;
    auto units = RoundHalfEven(text, 4, decimalSeparator);
    if (!units || *units > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    // A tiny negative such as "-0.00001" rounds to 0 and passes, while "-1" is rejected.
    if (*units < 0) {
        // "-0" and "-0.00001" are no negative weights, just nothing.
        if (*units != 0)
            return std::nullopt;
    }
    return *units < 1 ? 0 : static_cast<std::int32_t>(*units);
}

// Unlike a weight, an empty value is an error. "12.505" gives 1250, because the dropped 5 meets
// the even digit 0.
std::optional<std::int32_t> ValueFromText(std::string_view text, std::string_view decimalSeparator)
{
    if (Trim(text).empty())
        return std::nullopt;
    auto units = RoundHalfEven(text, 2, decimalSeparator);
    if (!units || *units < 0 || *units > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*units);
}

// Any failure, including blank text, falls back to 0. "2.5" gives 2 and "3.5" gives 4.
std::int32_t InitialDrawerFromText(std::string_view text, std::string_view decimalSeparator)
{
    auto units = RoundHalfEven(text, 0, decimalSeparator);
    if (!units || *units < std::numeric_limits<std::int32_t>::min() ||
        *units > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*units);
}

} // namespace settings
