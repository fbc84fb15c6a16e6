/*
 * Converts between decimal amount text and signed 64-bit counts of the smallest unit, where
 * `decimals` is the number of fraction digits. Parse checks the form of the text, then builds the
 * magnitude in unsigned arithmetic bounded by the int64 range and reports why it failed. Format
 * and RangeText turn unit counts back into text.
 */
#include "dataset/Amount.h"

#include <limits>

namespace amount {

namespace {

// 10 raised to `decimals`: 2 gives 100, 0 gives 1.
std::uint64_t scaleOf(int decimals)
{
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    return scale;
}

} // namespace

std::optional<std::int64_t> Parse(std::string_view text, int decimals)
{
    ParseError why{};
    return Parse(text, decimals, why);
}

std::optional<std::int64_t> Parse(std::string_view text, int decimals, ParseError &why)
{
    // Every early return on bad form reports NotAnAmount; only the two overflow checks change it
    // to OutOfRange.
    why = ParseError::NotAnAmount;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Rejects an empty whole part ("" or ".5"), more fraction digits than `decimals`, and a
    // trailing dot ("12.").
    if (whole.empty() || fraction.size() > static_cast<std::size_t>(decimals) ||
        (dot != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    for (std::string_view part : {whole, fraction})
        for (char c : part)
            if (c < '0' || c > '9')
                return std::nullopt;
    // Magnitudes up to 2^63 fit (the most negative value has no positive twin).
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    const std::uint64_t scale = scaleOf(decimals);
    std::uint64_t units = 0;
    for (char c : whole) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: units*10+digit stays within limit exactly when units <=
        // (limit-digit)/10.
        if (units > (limit - digit) / 10) {
            why = ParseError::OutOfRange;
            return std::nullopt;
        }
        units = units * 10 + digit;
    }
    std::uint64_t part = 0;
    // Pads the fraction on the right: with decimals 2, "1.5" gives part 50.
    for (int i = 0; i < decimals; ++i)
        part = part * 10 +
               (static_cast<std::size_t>(i) < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
    // Same check for units*scale+part: "1.5" with decimals 2 gives 1*100+50 = 150.
    if (units > (limit - part) / scale) {
        why = ParseError::OutOfRange;
        return std::nullopt;
    }
    units = units * scale + part;
    // For a magnitude of 2^63, the unsigned negation gives the most negative int64.
    return negative ? static_cast<std::int64_t>(0 - units) : static_cast<std::int64_t>(units);
}

std::string RangeText(int decimals)
{
    return Format(std::numeric_limits<std::int64_t>::min(), decimals) + " to " +
           Format(std::numeric_limits<std::int64_t>::max(), decimals);
}

std::string Format(std::int64_t units, int decimals)
{
    const bool negative = units < 0;
    // Negating in unsigned arithmetic keeps the most negative value from overflowing.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    const std::uint64_t scale = scaleOf(decimals);
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / scale);
    if (decimals > 0) {
        std::string part = std::to_string(magnitude % scale);
        out += '.';
        // Left-pads the fraction with zeros: 5 units with decimals 2 gives "0.05".
        out.append(static_cast<std::size_t>(decimals) - part.size(), '0');
        out += part;
    }
    return out;
}

} // namespace amount
