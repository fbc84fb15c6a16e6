// Locale services through ICU: number, currency, date and time text in a locale's own forms, and
// the case-sensitive language-order collation used to compare strings.
//
// LocaleFormat::user() follows the user's environment (LC_ALL, then LC_NUMERIC / LC_TIME /
// LC_COLLATE for their part, then LANG; "C" / "POSIX" / unset mean en_US). Any locale can also be
// used by code ("nl_NL", "de-DE", "en_US.UTF-8"), e.g. for the locale list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class LocaleFormat {
public:
    // The locale of the given code; unknown codes fall back to ICU's nearest (root) data.
    explicit LocaleFormat(const std::string &localeCode);
    // numericCode drives numbers, timeCode dates and times, collateCode comparison.
    LocaleFormat(const std::string &numericCode, const std::string &timeCode, const std::string &collateCode);
    ~LocaleFormat();
    LocaleFormat(const LocaleFormat &) = delete;
    LocaleFormat &operator=(const LocaleFormat &) = delete;

    // The process-wide locale of the user's environment, created on first use.
    static const LocaleFormat &user();
    // The ICU id of a POSIX or BCP-47 locale code: "nl_NL.UTF-8" -> "nl_NL", "" / "C" -> "en_US".
    static std::string normalizeCode(std::string_view code);

    std::string localeId() const;          // of the numeric part
    std::string decimalSeparator() const;  // "," for nl_NL
    std::string groupingSeparator() const; // "." for nl_NL

    // General float form (no grouping, shortest of fixed/scientific) with `significantDigits`.
    std::string formatFloat(double value, int significantDigits = 15) const;
    // A count of 1/10000 units as an amount without currency symbol, grouped, 2 to 4 decimals.
    std::string formatCurrency(std::int64_t units10000) const;
    // Fixed number of decimals, grouped.
    std::string formatFixed(double value, int decimals) const;
    // A count of hundredths as an amount with two decimals, grouped, exact at any size.
    std::string formatHundredths(std::int64_t hundredths) const;
    // Date and time from days since 30 December 1899 (the time of day is the size of the fraction,
    // also before that day), short forms, in the proleptic Gregorian calendar (the same before 1582).
    std::string formatDate(double dateTime) const;
    std::string formatTime(double dateTime) const;
    std::string formatDateTime(double dateTime) const;
    // The time with seconds in the time locale's medium form ("1:02:03 PM", "13:02:03"), cut to the
    // second.
    std::string formatLongTime(double dateTime) const;

    // Case-sensitive, language-order comparison: -1, 0 or 1.
    int compare(std::string_view a, std::string_view b) const;
    int compare(std::u16string_view a, std::u16string_view b) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// UTF-8 <-> UTF-16 (malformed UTF-8 becomes U+FFFD, never throws).
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace platform
