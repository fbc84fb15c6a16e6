// The text form of amounts: decimal, a "." before the decimals, an optional sign. Currency
// values are amounts in 1/10000 units; other callers keep whole hundredths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace amount {

// `text` as a whole number of 1/10^decimals units: "-12.3456" -> -123456 for decimals 4. A sign
// ("-" or "+") may lead; at least one digit before the "." and, when a "." is written, one to
// `decimals` digits after it. Nothing is rounded away; a value outside the int64 range is an error
// rather than a wrapped number. nullopt when the text is no such amount.
std::optional<std::int64_t> Parse(std::string_view text, int decimals = 4);

// Why Parse gave nullopt: the text is no amount at all, or a well-formed amount beyond the range.
enum class ParseError { NotAnAmount, OutOfRange };
std::optional<std::int64_t> Parse(std::string_view text, int decimals, ParseError &why);

// The amounts Parse accepts, for messages: "-922337203685477.5808 to 922337203685477.5807" (decimals 4).
std::string RangeText(int decimals = 4);

// The reverse: every one of the `decimals` digits written, "-" for negative values ("0.0100").
std::string Format(std::int64_t units, int decimals = 4);

} // namespace amount
