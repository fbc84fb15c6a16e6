// Decimal text to whole units, rounded half to even on the decimal digits as typed. Doubles cannot
// hold most halves (0.00005 is not exactly representable), so the rounding works on the digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace settings {

// The integer nearest to text x 10^decimals, halfway cases to the even integer. The text is a
// number as the framework's float edits accept it: blanks around it, an optional sign, digits with
// at most one `decimalSeparator`, an optional exponent ("e" or "E", optional sign, digits).
// nullopt for any other text or a result outside the int64 range.
std::optional<std::int64_t> RoundHalfEven(std::string_view text, int decimals, std::string_view decimalSeparator = ".");

// A piece or package weight typed in grams as stored in 1/10000 g: empty text and anything below
// 1/10000 g give 0 (the official weight applies); nullopt when the text is no number of 0 or more or
// the weight does not fit a 32-bit field.
std::optional<std::int32_t> WeightFromText(std::string_view text, std::string_view decimalSeparator = ".");

// An extra line's value typed in currency units as stored in hundredths; nullopt when the text is
// empty, no number of 0 or more, or does not fit a 32-bit field.
std::optional<std::int32_t> ValueFromText(std::string_view text, std::string_view decimalSeparator = ".");

// The opening cash in whole currency units: a whole number as typed, a decimal amount rounded half
// to even to whole units, 0 for anything else.
std::int32_t InitialDrawerFromText(std::string_view text, std::string_view decimalSeparator = ".");

} // namespace settings
