/*
 * Validates typed text for each ValidationType against the locale's forms, and picks an edit's
 * colours. LocaleFormats::From learns the decimal separator, date field order, separators and
 * clock designators: it formats a known date and two known times through the locale, then splits
 * the output into digit runs and the literals between them. User caches that for the user's
 * locale. The date and time checks split input the same way with SplitRuns and compare its
 * literals with what From learned, so both sides drop blanks alike. Numbers are rewritten into the
 * plain form that from_chars reads.
 */
#include "visual/EditRules.h"

#include "platform/LocaleFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace visual {

namespace {

// Blanks as locales write them: ASCII blanks, no-break space, narrow no-break and thin space.
size_t BlankLength(std::string_view s, size_t at)
{
    // Returns the byte length of the blank starting at `at`, or 0 for none, so callers can skip a
    // multi-byte blank whole.
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == ' ' || c == '\t')
        return 1;
    if (s.substr(at, 2) == "\xC2\xA0")
        return 2;
    if (s.substr(at, 3) == "\xE2\x80\xAF" || s.substr(at, 3) == "\xE2\x80\x89")
        return 3;
    return 0;
}

std::string WithoutBlanks(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (size_t n = BlankLength(s, i)) {
            i += n;
            continue;
        }
        out += s[i++];
    }
    return out;
}

std::string_view Trimmed(std::string_view s)
{
    for (;;) {
        if (s.empty())
            return s;
        if (size_t n = BlankLength(s, 0)) {
            s.remove_prefix(n);
            continue;
        }
        bool cut = false;
        // A blank is cut only when BlankLength at the last 1, 2 or 3 bytes equals that length,
        // that is, when the blank ends exactly at the end of the text.
        for (size_t n : {size_t{1}, size_t{2}, size_t{3}})
            if (s.size() >= n && BlankLength(s, s.size() - n) == n) {
                s.remove_suffix(n);
                cut = true;
                break;
            }
        if (!cut)
            return s;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (prefix.empty() || s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && StartsWithNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Digit runs of a text and the literal texts around them (blanks dropped).
struct Runs {
    std::vector<std::string> numbers;
    std::vector<std::string> literals; // literals[i] precedes numbers[i]; one more at the end
};

// Example: "12 / 05/2024" gives the numbers "12", "05", "2024" and the literals "", "/", "/", "".
// Each literal is collected raw and stripped of blanks when the next run starts.
Runs SplitRuns(std::string_view text)
{
    Runs r;
    std::string literal;
    size_t i = 0;
    while (i < text.size()) {
        if (IsDigit(text[i])) {
            size_t j = i;
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            r.literals.push_back(WithoutBlanks(literal));
            literal.clear();
            r.numbers.emplace_back(text.substr(i, j - i));
            i = j;
        } else {
            literal += text[i++];
        }
    }
    r.literals.push_back(WithoutBlanks(literal));
    return r;
}

std::optional<int> SmallNumber(const std::string &digits, size_t maxDigits)
{
    // The digit limit keeps the sum far from int overflow. Leading zeros count toward it, so "005"
    // fails as a two-digit field.
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

bool IsRealDate(int year, int month, int day)
{
    using namespace std::chrono;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    // ok() rejects days past the end of the month, such as 29 February outside a leap year.
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

// Days since 30 December 1899 of a calendar date, the program's date-time origin.
double DateTimeOf(int year, unsigned month, unsigned day, int hour, int minute)
{
    using namespace std::chrono;
    const sys_days origin = std::chrono::year{1899} / December / 30;
    const sys_days date = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
    return static_cast<double>((date - origin).count()) + (hour * 60 + minute) / 1440.0;
}

} // namespace

LocaleFormats LocaleFormats::From(const platform::LocaleFormat &locale, int currentYear)
{
    LocaleFormats f;
    f.currentYear = currentYear;
    f.decimalSeparator = locale.decimalSeparator();

    // 22 November 2033: day, month and year cannot be mistaken for one another.
    const Runs date = SplitRuns(locale.formatDate(DateTimeOf(2033, 11, 22, 0, 0)));
    // With three digit runs, the order is learned from which value sits where. "33" and "2033"
    // both mean the year, which covers two- and four-digit year forms. Any other shape leaves the
    // default order and separators in place.
    if (date.numbers.size() == 3) {
        std::array<DateField, 3> order{};
        bool known = true;
        for (size_t i = 0; i < 3; ++i) {
            const std::string &n = date.numbers[i];
            if (n == "22")
                order[i] = DateField::Day;
            else if (n == "11")
                order[i] = DateField::Month;
            else if (n == "33" || n == "2033")
                order[i] = DateField::Year;
            else
                known = false;
        }
        // literals[1] is the text between the first and second fields, and literals[3] whatever
        // follows the last field. For "22.11.2033." both the separator and the suffix are ".".
        if (known && !date.literals[1].empty()) {
            f.dateOrder = order;
            f.dateSeparator = date.literals[1];
            f.dateSuffix = date.literals[3];
        }
    }

    // 13:45 and 01:45: a 12-hour clock shows its designators, a 24-hour clock none.
    const std::string pm = locale.formatTime(DateTimeOf(2033, 11, 22, 13, 45));
    const std::string am = locale.formatTime(DateTimeOf(2033, 11, 22, 1, 45));
    const Runs pmRuns = SplitRuns(pm);
    const Runs amRuns = SplitRuns(am);
    // A first run of "13" means the locale shows a 24-hour clock, so the designators stay empty.
    // Any other hour, such as "01", marks a 12-hour clock.
    if (pmRuns.numbers.size() >= 2 && amRuns.numbers.size() >= 2 && !pmRuns.literals[1].empty()) {
        f.timeSeparator = pmRuns.literals[1];
        if (pmRuns.numbers[0] != "13") {
            // The designator is what surrounds the digits: before them or after them.
            auto designator = [](const Runs &r) {
                // The designator comes from whichever end literal is non-empty, the front first.
                // For "1:45 PM" the front literal is empty, so "PM" (blanks dropped) is taken from
                // the end.
                return r.literals.front().empty() ? r.literals.back() : r.literals.front();
            };
            f.pmDesignator = designator(pmRuns);
            f.amDesignator = designator(amRuns);
        }
    }
    return f;
}

const LocaleFormats &LocaleFormats::User()
{
    // The static is built on the first call only, so currentYear stays the year of that call for
    // the rest of the process.
    static const LocaleFormats formats = [] {
        using namespace std::chrono;
        const year_month_day today{floor<days>(system_clock::now())};
        return From(platform::LocaleFormat::user(), static_cast<int>(today.year()));
    }();
    return formats;
}

bool IsValidIdent(std::string_view text)
{
    if (text.empty())
        return false;
    auto first = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    // Only ASCII letters, digits and "_" pass, so any byte of a multi-byte UTF-8 character fails.
    if (!first(text[0]))
        return false;
    return std::all_of(text.begin() + 1, text.end(), [&](char c) { return first(c) || IsDigit(c); });
}

std::optional<std::int32_t> ParseInteger(std::string_view text)
{
    text = Trimmed(text);
    // One leading "+" is dropped here because from_chars does not accept it. A lone "-" has no
    // digits and is rejected.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty() || (text[0] == '-' && text.size() == 1))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports an error for values outside the 32-bit range, and it stops before any
    // trailing text. Either case fails the parse.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> ParseFloat(std::string_view text, const LocaleFormats &formats)
{
    text = Trimmed(text);
    // Rewrite into the one form from_chars reads: sign, digits, ".", digits, exponent.
    std::string plain;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            plain += '-';
        ++i;
    }
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        plain += text[i++], ++digits;
    const std::string_view sep = formats.decimalSeparator;
    // Only the locale's separator is accepted. A "." in a locale that uses "," stops the scan and
    // then fails the end-of-text check. Example with ",": " -1,5e3 " becomes "-1.5e3", which is
    // -1500.
    if (!sep.empty() && text.substr(i, sep.size()) == sep) {
        plain += '.';
        i += sep.size();
        while (i < text.size() && IsDigit(text[i]))
            plain += text[i++], ++digits;
    }
    // Digits are counted on both sides of the separator, so a lone sign or separator fails.
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i]))
            plain += text[i++], ++exponentDigits;
        // An "e" without exponent digits fails instead of being read as the end of the number.
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool IsValidDate(std::string_view text, const LocaleFormats &formats)
{
    std::string s = WithoutBlanks(text);
    // The suffix is optional in input. It is cut only when the text ends with it and is longer
    // than it.
    if (!formats.dateSuffix.empty() && s.size() > formats.dateSuffix.size() &&
        s.compare(s.size() - formats.dateSuffix.size(), std::string::npos, formats.dateSuffix) == 0)
        s.resize(s.size() - formats.dateSuffix.size());
    const Runs runs = SplitRuns(s);
    const size_t n = runs.numbers.size();
    // Two or three fields are needed, with nothing before the first or after the last, and every
    // inner literal must equal the separator exactly.
    if (n < 2 || n > 3 || !runs.literals.front().empty() || !runs.literals.back().empty())
        return false;
    for (size_t i = 1; i < n; ++i)
        if (runs.literals[i] != formats.dateSeparator)
            return false;
    int day = 0, month = 0, year = formats.currentYear;
    // Without a year, the day and month keep their order and the year is the current one.
    size_t next = 0;
    // Example with the order day, month, year, separator "." and current year 2025: "5.3.24" gives
    // day 5, month 3, year 2024. "29.2" takes the year 2025 and fails, because 2025 is no leap
    // year.
    for (LocaleFormats::DateField field : formats.dateOrder) {
        if (n == 2 && field == LocaleFormats::DateField::Year)
            continue;
        const std::string &digits = runs.numbers[next++];
        const auto value = SmallNumber(digits, field == LocaleFormats::DateField::Year ? 4 : 2);
        if (!value)
            return false;
        switch (field) {
        case LocaleFormats::DateField::Day:
            day = *value;
            break;
        case LocaleFormats::DateField::Month:
            month = *value;
            break;
        case LocaleFormats::DateField::Year:
            // One or two digits name a year of the current century.
            year = digits.size() <= 2 ? formats.currentYear / 100 * 100 + *value : *value;
            break;
        }
    }
    return IsRealDate(year, month, day);
}

bool IsValidTime(std::string_view text, const LocaleFormats &formats)
{
    std::string_view s = Trimmed(text);
    bool designated = false;
    // The locale's designators are tried first, then the fixed "AM" and "PM". Every candidate is
    // skipped when the locale has no AM designator, so a 24-hour locale accepts no designator.
    // Matching ignores case and tries the end before the start.
    for (const std::string &designator :
         {formats.amDesignator, formats.pmDesignator, std::string("AM"), std::string("PM")}) {
        if (designator.empty() || formats.amDesignator.empty())
            continue;
        if (EndsWithNoCase(s, designator)) {
            s = Trimmed(s.substr(0, s.size() - designator.size()));
            designated = true;
            break;
        }
        if (StartsWithNoCase(s, designator)) {
            s = Trimmed(s.substr(designator.size()));
            designated = true;
            break;
        }
    }
    const Runs runs = SplitRuns(WithoutBlanks(s));
    const size_t n = runs.numbers.size();
    if (n < 2 || n > 3 || !runs.literals.front().empty() || !runs.literals.back().empty())
        return false;
    for (size_t i = 1; i < n; ++i)
        if (runs.literals[i] != formats.timeSeparator)
            return false;
    const auto hour = SmallNumber(runs.numbers[0], 2);
    const auto minute = SmallNumber(runs.numbers[1], 2);
    const auto second = n == 3 ? SmallNumber(runs.numbers[2], 2) : std::optional<int>(0);
    if (!hour || !minute || !second || *minute > 59 || *second > 59)
        return false;
    // With a designator, hours 0 to 12 pass; without one, 0 to 23. Seconds are optional and count
    // as 0 when absent.
    return designated ? *hour <= 12 : *hour <= 23;
}

bool IsValidDateTime(std::string_view text, const LocaleFormats &formats)
{
    if (IsValidDate(text, formats) || IsValidTime(text, formats))
        return true;
    // A date, then a blank or a comma, then a time.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ',' && BlankLength(text, i) == 0)
            continue;
        std::string_view rest = text.substr(i);
        while (!rest.empty() && (rest[0] == ',' || BlankLength(rest, 0) > 0))
            rest.remove_prefix(rest[0] == ',' ? 1 : BlankLength(rest, 0));
        if (IsValidDate(text.substr(0, i), formats) && !rest.empty() && IsValidTime(rest, formats))
            return true;
    }
    return false;
}

bool IsValidText(std::string_view text, ValidationType type, bool allowEmpty, const LocaleFormats &formats)
{
    // Empty text is judged by allowEmpty alone, whatever the type. Text made only of blanks is not
    // empty and goes on to the type check.
    if (text.empty())
        return allowEmpty;
    switch (type) {
    case ValidationType::vtNone:
        return true;
    case ValidationType::vtIdent:
        return IsValidIdent(text);
    case ValidationType::vtInteger:
        return ParseInteger(text).has_value();
    case ValidationType::vtIntegerPositive: {
        const auto v = ParseInteger(text);
        return v && *v >= 0;
    }
    case ValidationType::vtFloat:
        return ParseFloat(text, formats).has_value();
    case ValidationType::vtFloatPositive: {
        const auto v = ParseFloat(text, formats);
        return v && *v >= 0;
    }
    case ValidationType::vtDateTime:
        return IsValidDateTime(text, formats);
    case ValidationType::vtDate:
        return IsValidDate(text, formats);
    case ValidationType::vtTime:
        return IsValidTime(text, formats);
    }
    return false;
}

EditColorPair ChooseEditColors(const EditColorSet &c, bool locked, bool valid)
{
    // An unset setting leaves rgb empty, so the colour falls back to its system colour: BtnFace
    // behind locked edits, Window behind unlocked ones, and WindowText for the font in either
    // case.
    if (locked)
        return valid
                   ? EditColorPair{{c.lock, SystemColor::BtnFace}, {c.lockFont, SystemColor::WindowText}}
                   : EditColorPair{{c.lockInvalid, SystemColor::BtnFace}, {c.lockFontInvalid, SystemColor::WindowText}};
    return valid
               ? EditColorPair{{c.unlock, SystemColor::Window}, {c.unlockFont, SystemColor::WindowText}}
               : EditColorPair{{c.unlockInvalid, SystemColor::Window}, {c.unlockFontInvalid, SystemColor::WindowText}};
}

} // namespace visual
