/*
 * Renders dataset fields as column text, parses edited text back into fields, and keeps a
 * per-record view state in a small side dataset keyed by the dataset's primary key. Display runs
 * GetColumnText or GetPlainText, then ShownField, then FormatField, which picks a lookup, a
 * printf-like template (ApplyTemplate), a date pattern or the column locale's own form by field
 * type and column options. SetColumnText runs the reverse path through ParseInt64, ParseDouble and
 * ParseCurrency and then marks the record edited. BindDataSet runs from the constructor and again
 * from ReplaceDataSet: it fixes the key type and key field and rebuilds the state table, dropping
 * every state. ForEach applies the filter and recounts the visible records.
 */
#include "dataset/MemDataView.h"

#include "dataset/DataSetError.h"

#include "base/Assert.h"
#include "platform/LocaleFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>

namespace dataview {

namespace {

constexpr const char *kUnit = "UnitDataView";

// ---------------------------------------------------------------- locales

// One formatter per locale code for the whole process: ICU formatters are costly to build and
// many columns share a locale.
std::shared_ptr<const platform::LocaleFormat> SharedLocale(const std::string &code)
{
    // Both statics are shared by all threads; the lock covers the lookup and the construction, so
    // one normalised code never gets two formatters.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const platform::LocaleFormat>> cache;
    // Codes are normalised before the lookup, so codes that normalise alike share one cache slot.
    const std::string id = platform::LocaleFormat::normalizeCode(code);
    std::lock_guard guard(lock);
    // operator[] inserts an empty pointer for a new code, and the test below fills it once;
    // nothing removes entries, and the returned copy keeps the formatter alive for the caller.
    auto &slot = cache[id];
    if (!slot)
        slot = std::make_shared<const platform::LocaleFormat>(id);
    return slot;
}

// ---------------------------------------------------------------- templates

// One directive of a format text: %[flags][width][.precision]conversion.
struct Directive {
    std::string flags;
    // -1 means no width was written; number() leaves it so when no digit follows.
    int width = -1;
    // -1 means no precision; a '.' with no digits after it gives 0, as in printf.
    int precision = -1;
    // Set only on success; 'n' is stored as 'f'.
    char conversion = 0;
};

// Parses the directive starting after '%' at text[pos]; on success pos is after it.
bool ParseDirective(std::string_view text, std::size_t &pos, Directive &out)
{
    // Works on a copy of pos, so a failed parse leaves the caller's position untouched, although
    // out may still hold flags or numbers read before the failure; flags may repeat in any order.
    std::size_t p = pos;
    while (p < text.size() && std::string_view("-+ 0#").find(text[p]) != std::string_view::npos)
        out.flags += text[p++];
    auto number = [&](int &value) {
        // At most three digits are read, so width and precision stay within 0..999; a fourth digit
        // is then taken as the conversion and the directive fails, e.g. "%1234d" reads width 123
        // and stops at '4'.
        std::size_t start = p;
        int v = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - start < 3)
            v = v * 10 + (text[p++] - '0');
        if (p > start)
            value = v;
    };
    number(out.width);
    if (p < text.size() && text[p] == '.') {
        ++p;
        out.precision = 0;
        number(out.precision);
    }
    // A directive cut off at the end of the text, like "%5", is not a directive.
    if (p >= text.size())
        return false;
    const char c = text[p];
    // Only these conversions are accepted; length modifiers such as 'l' fail here, and SafeSpec
    // adds its own.
    if (std::string_view("diuxXfFeEgGsn").find(c) == std::string_view::npos)
        return false;
    out.conversion = c == 'n' ? 'f' : c; // Delphi's %n (grouped number) shown as a plain fixed number
    pos = p + 1;
    return true;
}

// The printf spec of a parsed directive, built only from checked characters.
std::string SafeSpec(const Directive &d, const char *lengthModifier, char conversion)
{
    // Example: flags "-0", width 8, precision 2, modifier "ll" and conversion 'd' give
    // "%-08.2lld"; nothing from the format text but flag characters and parsed numbers reaches the
    // spec.
    std::string spec = "%" + d.flags;
    if (d.width >= 0)
        spec += std::to_string(d.width);
    if (d.precision >= 0)
        spec += "." + std::to_string(d.precision);
    return spec + lengthModifier + conversion;
}

// One value to show, tagged by kind; only the member of that kind is meaningful and the others
// keep their defaults. FormatOne converts it to whatever type the directive asks for.
struct TemplateValue {
    enum class Kind { Integer, Unsigned, Float, Text } kind = Kind::Integer;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::string s;
};

// A floating value for an integer directive, truncated and held to the integer's range (NaN as 0):
// a cast of a value beyond the range is undefined, and any double may stand in a field.
long long TruncatedInt64(double f)
{
    // NaN compares false with everything, so it has to be caught before the range tests.
    if (std::isnan(f))
        return 0;
    // 2^63 is the first double above the range, while -2^63 itself is exact and allowed, hence >=
    // here and < below; inside the range the cast truncates toward zero, so -2.7 gives -2.
    if (f >= 9223372036854775808.0) // 2^63
        return std::numeric_limits<long long>::max();
    if (f < -9223372036854775808.0)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(f);
}

// Same scheme for unsigned directives: 2^64 and above clamp to the maximum, [2^63, 2^64) casts
// directly, and everything lower goes through TruncatedInt64, so NaN gives 0 and -1.5 truncates to
// -1 and wraps to 2^64 - 1.
unsigned long long TruncatedUInt64(double f)
{
    if (f >= 18446744073709551616.0) // 2^64
        return std::numeric_limits<unsigned long long>::max();
    if (f >= 9223372036854775808.0)
        return static_cast<unsigned long long>(f);
    // Negative values wrap as a negative Integer field's do.
    return static_cast<unsigned long long>(TruncatedInt64(f));
}

// Formats one directive against the value, converting the value to the conversion's type: integer
// conversions truncate floats, 's' turns numbers into text, and the floating conversions widen
// integers.
std::string FormatOne(const Directive &d, const TemplateValue &v, const platform::LocaleFormat &locale)
{
    // snprintf writes at most sizeof buffer - 1 characters and always terminates, so each
    // formatted piece is at most 511 characters.
    char buffer[512];
    switch (d.conversion) {
    case 'd':
    case 'i': {
        long long value = v.kind == TemplateValue::Kind::Float      ? TruncatedInt64(v.f)
                          : v.kind == TemplateValue::Kind::Unsigned ? static_cast<long long>(v.u)
                                                                    : static_cast<long long>(v.i);
        // The spec always carries "ll", so the long long argument matches it whatever the
        // directive wrote.
        std::snprintf(buffer, sizeof buffer, SafeSpec(d, "ll", 'd').c_str(), value);
        return buffer;
    }
    case 'u':
    case 'x':
    case 'X': {
        unsigned long long value = v.kind == TemplateValue::Kind::Float      ? TruncatedUInt64(v.f)
                                   : v.kind == TemplateValue::Kind::Unsigned ? v.u
                                                                             : static_cast<unsigned long long>(v.i);
        std::snprintf(buffer, sizeof buffer, SafeSpec(d, "ll", d.conversion).c_str(), value);
        return buffer;
    }
    case 's': {
        // A float given to %s uses the locale's 15-digit form, so its separator follows the column
        // locale too.
        std::string text = v.kind == TemplateValue::Kind::Text       ? v.s
                           : v.kind == TemplateValue::Kind::Float    ? locale.formatFloat(v.f, 15)
                           : v.kind == TemplateValue::Kind::Unsigned ? std::to_string(v.u)
                                                                     : std::to_string(v.i);
        // Precision cuts the text to that many bytes and width pads with spaces, on the right when
        // the '-' flag is set; the '0' flag has no effect here. Example: "%-6.3s" of "abcdef"
        // gives "abc   ".
        if (d.precision >= 0 && text.size() > static_cast<std::size_t>(d.precision))
            text.resize(static_cast<std::size_t>(d.precision));
        if (d.width > 0 && text.size() < static_cast<std::size_t>(d.width)) {
            std::string pad(static_cast<std::size_t>(d.width) - text.size(), ' ');
            text = d.flags.find('-') != std::string::npos ? text + pad : pad + text;
        }
        return text;
    }
    default: { // f F e E g G
        // Only 'f', 'F', 'e', 'E', 'g' and 'G' reach here, since ParseDirective lets no other
        // conversion through.
        double value = v.kind == TemplateValue::Kind::Float      ? v.f
                       : v.kind == TemplateValue::Kind::Unsigned ? static_cast<double>(v.u)
                                                                 : static_cast<double>(v.i);
        std::snprintf(buffer, sizeof buffer, SafeSpec(d, "", d.conversion).c_str(), value);
        std::string out;
        // Each '.' that snprintf wrote becomes the locale's decimal separator, e.g. "%.2f" of
        // 1234.5 gives "1234,50" where the separator is a comma; no grouping is added.
        for (const char *p = buffer; *p; ++p) {
            if (*p == '.')
                out += locale.decimalSeparator();
            else
                out += *p;
        }
        return out;
    }
    }
}

// Applies a format text: every directive shows the value, "%%" a percent sign, anything that is
// not a directive is copied as it stands.
std::string ApplyTemplate(std::string_view text, const TemplateValue &value, const platform::LocaleFormat &locale)
{
    // Every directive shows the same single value, e.g. "%d of %3d" with 7 gives "7 of   7".
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        // Checked before parsing, so "%%" never reaches ParseDirective.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t pos = i + 1;
        Directive d;
        // Text that does not parse as a directive keeps its '%' and scanning resumes at the next
        // character, so "%z" and a trailing '%' are copied unchanged.
        if (ParseDirective(text, pos, d)) {
            out += FormatOne(d, value, locale);
            i = pos;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// These helpers wrap a value as a TemplateValue of the matching kind for ApplyTemplate.
TemplateValue IntValue(std::int64_t v)
{
    TemplateValue t;
    t.kind = TemplateValue::Kind::Integer;
    t.i = v;
    return t;
}
TemplateValue FloatValue(double v)
{
    TemplateValue t;
    t.kind = TemplateValue::Kind::Float;
    t.f = v;
    return t;
}
TemplateValue TextValue(std::string v)
{
    TemplateValue t;
    t.kind = TemplateValue::Kind::Text;
    t.s = std::move(v);
    return t;
}

// ---------------------------------------------------------------- dates

// Civil date of a day number since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int &year, int &month, int &day)
{
    // Shifts the count so day 0 is 0000-03-01, which puts the leap day last in each year; an era
    // is 400 years of 146097 days, and the z - 146096 branch makes the division floor for days
    // before that point.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    // doe is the day within the era (0..146096) and yoe the year within it (0..399); the divisions
    // by 1460, 36524 and 146096 take out the leap days so that a plain /365 gives the year.
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March (0..11); 153 days span five such months, which yields the month
    // lengths through integer division.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Example: z = 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so day 1, month 1 and
    // year 1969 + 1 = 1970.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

std::int64_t DaysFromCivil(int year, int month, int day)
{
    // The inverse of CivilFromDays, with January and February counted as the previous year's last
    // months. Example: 1970-01-01 becomes year 1969, doy 306, doe 135080, so 4 × 146097 + 135080 -
    // 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 in days since 1899-12-30

// ---------------------------------------------------------------- parsing

std::string Trim(std::string_view s)
{
    // Only spaces and tabs are removed; any other white space stays and makes the number parsers
    // fail.
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

bool ParseInt64(std::string_view text, std::int64_t &out)
{
    std::string t = Trim(text);
    std::string_view v = t;
    // std::from_chars takes no leading '+', so one is dropped first; the whole text must be
    // consumed, so "12abc" fails, and a value outside int64 fails with result_out_of_range.
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return false;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && end == v.data() + v.size();
}

// A decimal number in the locale's form (its decimal separator; no grouping) as plain "123.45".
bool NormaliseDecimal(std::string_view text, const platform::LocaleFormat &locale, std::string &out)
{
    // With a separator other than ".", only its first occurrence becomes '.', so "1,2,3" becomes
    // "1.2,3" and the parsers then refuse it; with "." or an empty separator the trimmed text
    // passes on unchanged.
    std::string t = Trim(text);
    const std::string sep = locale.decimalSeparator();
    if (!sep.empty() && sep != ".") {
        if (t.find('.') != std::string::npos)
            return false; // "." is not this locale's separator: refuse rather than misread 1.000
        if (auto at = t.find(sep); at != std::string::npos)
            t.replace(at, sep.size(), ".");
    }
    // Tested after the replacement; a blank input ends here, which lets ParseCurrency read t[0]
    // without a check.
    if (t.empty())
        return false;
    out = t;
    return true;
}

bool ParseDouble(std::string_view text, const platform::LocaleFormat &locale, double &out)
{
    std::string t;
    if (!NormaliseDecimal(text, locale, t))
        return false;
    std::string_view v = t;
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    // chars_format::general accepts fixed and exponent forms but not hex; "inf" and "nan" parse
    // but isfinite refuses them, and out-of-range text such as "1e400" fails on ec.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
    return ec == std::errc() && end == v.data() + v.size() && std::isfinite(out);
}

// An amount in 1/10000 units, exact: digits beyond the fourth decimal round half away from zero.
bool ParseCurrency(std::string_view text, const platform::LocaleFormat &locale, std::int64_t &out)
{
    std::string t;
    if (!NormaliseDecimal(text, locale, t))
        return false;
    bool negative = false;
    std::size_t i = 0;
    // A sign is taken once; a second sign or any other non-digit fails in the loop.
    if (t[i] == '+' || t[i] == '-')
        negative = t[i++] == '-';
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // units holds every digit kept so far as one integer; decimals counts the digits after the
    // point, and 5 marks that the rounding digit has been seen.
    std::uint64_t units = 0;
    int decimals = 0;
    bool dot = false, digits = false, roundUp = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        digits = true;
        // Only the fifth decimal decides the rounding. Example: "12.34567" gives units 123456
        // after four decimals, the fifth decimal '7' sets roundUp, and the result is 123457, i.e.
        // 12.3457; "0.000049" gives 0.
        if (dot && decimals == 4) {
            roundUp = c >= '5'; // the fifth decimal rounds; further digits are dropped
            decimals = 5;
            continue;
        }
        if (dot && decimals > 4)
            continue;
        // Refuses before multiplying when units * 10 + digit would pass INT64_MAX, so the
        // arithmetic never overflows.
        if (units > (kMax - static_cast<std::uint64_t>(c - '0')) / 10)
            return false;
        units = units * 10 + static_cast<std::uint64_t>(c - '0');
        if (dot)
            ++decimals;
    }
    // "+", "." and "-." contain no digit and fail here.
    if (!digits)
        return false;
    // Scales to four decimals, checking each step against the limit: "5" gives 50000 and "1.5"
    // gives 15000.
    for (int d = decimals; d < 4; ++d) {
        if (units > kMax / 10)
            return false;
        units *= 10;
    }
    // Rounding applies to the magnitude, so it goes away from zero: "-0.00005" gives -1.
    if (roundUp) {
        if (units == kMax)
            return false;
        ++units;
    }
    // units is at most INT64_MAX, so the negation cannot overflow.
    out = negative ? -static_cast<std::int64_t>(units) : static_cast<std::int64_t>(units);
    return true;
}

std::u16string Wide(std::string_view text) { return platform::utf8ToUtf16(text); }

// Three-way compare of a key field in two records for the key types the view keeps; any other type
// compares equal. NextWithState uses it to step past state entries whose key is not greater than a
// record's key.
int CompareKeyValues(const TMemRecord &a, int fa, const TMemRecord &b, int fb, TMemAnyType type)
{
    auto cmp = [](const auto &x, const auto &y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (type) {
    case mftInteger:
        return cmp(a.GetInteger(fa), b.GetInteger(fb));
    case mftInt64:
        return cmp(a.GetInt64(fa), b.GetInt64(fb));
    case mftAnsiString:
        return cmp(a.GetAnsiString(fa), b.GetAnsiString(fb));
    case mftGUID:
        return cmp(a.GetGUID(fa), b.GetGUID(fb));
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------- free functions

double FileTimeToDateTime(std::int64_t fileTime) { return static_cast<double>(fileTime) / 8.64e11 - 109205.0; }

double UtcToLocalDateTime(double utcDateTime)
{
    // The zone's offset at that instant, from the C library's zone rules.
    const double seconds = std::floor((utcDateTime - kUnixEpochDays) * 86400.0 + 0.5);
    // The bound keeps the time_t cast in range, and because NaN fails both tests it is passed back
    // unchanged.
    if (!(seconds > -6.0e10 && seconds < 6.0e10))
        return utcDateTime;
    const std::time_t t = static_cast<std::time_t>(seconds);
    const std::tm *local = std::localtime(&t);
    // localtime can return nullptr for a time it cannot convert; the value then stays UTC.
    if (local == nullptr)
        return utcDateTime;
    // The offset is the local broken-down time read back as if it were UTC, minus the instant: at
    // +02:00, 12:00 UTC reads as 14:00 and adds 7200 / 86400 of a day.
    const std::int64_t localSeconds = DaysFromCivil(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday) * 86400 +
                                      local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
    return utcDateTime + static_cast<double>(localSeconds - static_cast<std::int64_t>(t)) / 86400.0;
}

std::string FormatDateTimePattern(std::string_view pattern, double dateTime)
{
    // Round to the millisecond first so 0.9999999 of a second does not show as 59.
    const double ms = std::round((dateTime - kUnixEpochDays) * 86400000.0);
    const std::int64_t totalMs = static_cast<std::int64_t>(ms);
    std::int64_t days = totalMs / 86400000;
    std::int64_t rest = totalMs % 86400000;
    // % truncates toward zero, so before 1970 the remainder is negative; borrowing a day keeps
    // rest in 0..86399999. Example: -1 ms gives day -1 and rest 86399999, i.e. 1969-12-31
    // 23:59:59.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int year, month, day;
    CivilFromDays(days, year, month, day);
    const int hour = static_cast<int>(rest / 3600000);
    const int minute = static_cast<int>(rest / 60000 % 60);
    const int second = static_cast<int>(rest / 1000 % 60);
    // Zero-pads to at least width digits and never cuts a longer number, so "y" shows the full
    // year.
    auto num = [](int v, std::size_t width) {
        std::string s = std::to_string(v);
        while (s.size() < width)
            s.insert(s.begin(), '0');
        return s;
    };
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        // Text in single quotes is copied literally; "''" gives one quote, and a quote left open
        // runs to the end of the pattern.
        if (c == '\'') {
            std::size_t end = pattern.find('\'', i + 1);
            if (end == i + 1) {
                out += '\'';
                i += 2;
                continue;
            }
            if (end == std::string_view::npos)
                end = pattern.size();
            out += pattern.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // n is the length of the run of one letter, so "yyyy" is one token of four and "MMM" pads
        // the month to three digits.
        std::size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        switch (c) {
        case 'y':
            // Only a run of exactly two takes the last two digits: 1987 shows as "87" under "yy"
            // and as "1987" under "y" or "yyyy".
            out += n == 2 ? num(year % 100, 2) : num(year, n);
            break;
        case 'M':
            out += num(month, n);
            break;
        case 'd':
            out += num(day, n);
            break;
        case 'H':
            out += num(hour, n);
            break;
        case 'h':
            // The 12-hour form shows both midnight and noon as 12.
            out += num(hour % 12 == 0 ? 12 : hour % 12, n);
            break;
        case 'm':
            out += num(minute, n);
            break;
        case 's':
            out += num(second, n);
            break;
        case 'a':
            // A run of 'a' of any length adds a single "AM" or "PM".
            out += hour < 12 ? "AM" : "PM";
            break;
        default:
            // Any other character is copied as it stands, repeats included.
            out.append(n, c);
            break;
        }
        i += n;
    }
    return out;
}

// ---------------------------------------------------------------- column

TMemViewColumn::TMemViewColumn() = default;
TMemViewColumn::~TMemViewColumn() = default;

void TMemViewColumn::SetLocale(const std::string &code)
{
    // The code is kept as given in m_locale; an empty code drops the shared formatter, so Format()
    // falls back to the user's locale.
    m_locale = code;
    m_format = code.empty() ? nullptr : SharedLocale(code);
}

const platform::LocaleFormat &TMemViewColumn::Format() const
{
    return m_format ? *m_format : platform::LocaleFormat::user();
}

// ---------------------------------------------------------------- view

IMemDataViewPtr NewMemDataView(const IMemDataSetPtr &dataSet)
{
    if (!dataSet)
        throw EDataSetError("DataView: No dataset");
    return std::make_shared<TMemDataView>(dataSet);
}

TMemDataView::TMemDataView(const IMemDataSetPtr &dataSet)
{
    if (!dataSet)
        throw EDataSetError("DataView: No dataset");
    BindDataSet(dataSet);
}

TMemDataView::~TMemDataView() = default;

void TMemDataView::BindDataSet(const IMemDataSetPtr &dataSet)
{
    // All key state is reset before being worked out again, so rebinding to a dataset without a
    // usable primary index leaves the view key-less.
    m_dataSet = dataSet;
    m_primaryIndex = dataSet->PrimaryIndex();
    m_keyType = mftNone;
    m_keyField = -1;
    if (m_primaryIndex >= 0) {
        const TMemAnyType type = dataSet->IndexKeyType(m_primaryIndex);
        // Rows and states are kept for the key types the finders serve; any other primary key
        // (composite, Word, ...) makes the view key-less: rows then hold records.
        if (type == mftInteger || type == mftInt64 || type == mftAnsiString || type == mftGUID) {
            m_keyType = type;
            m_keyField = dataSet->IndexField(m_primaryIndex);
        }
    }
    m_states.reset();
    if (m_keyType != mftNone) {
        // The state table holds the key in field 0 and the state in field 1, with unique tree
        // index 0 on the key; StateOf, StoreState, RecordOfEntry and NextWithState all rely on
        // these positions.
        m_states = NewMemDataSet();
        m_states->AddField(m_keyType, "Key");
        m_states->AddField(mftInteger, "State");
        m_states->AddIndex(0, mikUniqueTree);
    }
    // Stays 0 until ForEach counts the visible records.
    m_visibleCount = 0;
}

TMemViewColumn &TMemDataView::AddColumn()
{
    // Columns are held by unique_ptr, so the returned reference stays valid when later columns
    // grow the vector.
    m_columns.push_back(std::make_unique<TMemViewColumn>());
    return *m_columns.back();
}

void TMemDataView::AddAllColumns()
{
    // One column per field in field order, each showing just that field under the field's name.
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        TMemViewColumn &c = AddColumn();
        c.Fields = {i};
        c.Width = 75;
        c.Caption = m_dataSet->FieldName(i);
    }
}

bool TMemDataView::SameColumns(const IMemDataView &other) const
{
    // Only the first entry of each Fields list is compared, and the callbacks, lookup settings and
    // FixedImage are not part of the test.
    if (other.ColumnCount() != ColumnCount())
        return false;
    for (int i = 0; i < ColumnCount(); ++i) {
        const TMemViewColumn &a = Column(i);
        const TMemViewColumn &b = other.Column(i);
        if (a.Caption != b.Caption || a.FormatText != b.FormatText || a.Locale() != b.Locale() ||
            a.FirstField() != b.FirstField() || a.TextField != b.TextField || a.ImageField != b.ImageField ||
            a.Width != b.Width || a.Options != b.Options || a.Alignment != b.Alignment ||
            a.ImageOffset != b.ImageOffset)
            return false;
    }
    return true;
}

bool TMemDataView::ReplaceDataSet(const IMemDataSetPtr &dataSet)
{
    // The new dataset must match field for field in type, flags and name, and on a mismatch
    // nothing changes; on success the columns stay but BindDataSet drops every stored state.
    if (!dataSet || dataSet->FieldCount() != m_dataSet->FieldCount())
        return false;
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        if (dataSet->FieldType(i) != m_dataSet->FieldType(i) || dataSet->FieldFlags(i) != m_dataSet->FieldFlags(i) ||
            dataSet->FieldName(i) != m_dataSet->FieldName(i))
            return false;
    BindDataSet(dataSet);
    return true;
}

TMemViewColumn &TMemDataView::Column(int number)
{
    // Both overloads throw EDataSetError for a number outside 0..ColumnCount() - 1.
    if (number < 0 || number >= ColumnCount())
        throw EDataSetError("Index out of range");
    return *m_columns[static_cast<std::size_t>(number)];
}

const TMemViewColumn &TMemDataView::Column(int number) const
{
    if (number < 0 || number >= ColumnCount())
        throw EDataSetError("Index out of range");
    return *m_columns[static_cast<std::size_t>(number)];
}

// m_visibleCount comes from the last ForEach, so after binding to a non-empty dataset this reports
// true until ForEach has run.
bool TMemDataView::IsFiltered() const { return m_visibleCount < m_dataSet->RecordCount(); }

int TMemDataView::ShownField(const TMemRecord &record, const TMemViewColumn &column) const
{
    // Fields is a fallback list: the first entry that is not negative and not null on this record
    // is shown, and -1 means none is.
    for (int f : column.Fields)
        if (f >= 0 && !record.IsNull(f))
            return f;
    return -1;
}

// Formats one field by its type; the format text and the zero-blank option apply per type, GUIDs
// ignore both, and Integer, Word and Byte share the integer path, which may resolve a lookup
// first.
std::u16string TMemDataView::FormatField(const TMemRecord &record, int field, const TMemViewColumn &column) const
{
    const platform::LocaleFormat &locale = column.Format();
    const TMemDataSet *owner = record.Owner();
    const TMemAnyType type = owner->FieldType(field);
    const bool zeroBlank = (column.Options & mvoZeroBlank) != 0;
    const std::string &fmt = column.FormatText;
    auto integer = [&](std::int64_t v) -> std::u16string {
        // A lookup replaces the number by the display field of the record found under it.
        if (column.LookupDataSet && record.Owner() != column.LookupDataSet->Impl()) {
            const IMemDataSetPtr &lookup = column.LookupDataSet;
            TMemRecord *found = nullptr;
            // Integer and Int64 keys share FindInt64; Word and Byte keys are tried only when the
            // value fits, and any other key type finds nothing, which shows as empty text.
            if (column.LookupIndex >= 0 && column.LookupIndex < lookup->IndexCount()) {
                switch (lookup->IndexKeyType(column.LookupIndex)) {
                case mftInteger:
                case mftInt64:
                    found = lookup->FindInt64(column.LookupIndex, v);
                    break;
                case mftWord:
                    if (v >= 0 && v <= 0xFFFF)
                        found = lookup->FindWord(column.LookupIndex, static_cast<std::uint16_t>(v));
                    break;
                case mftByte:
                    if (v >= 0 && v <= 0xFF)
                        found = lookup->FindByte(column.LookupIndex, static_cast<std::uint8_t>(v));
                    break;
                default:
                    break;
                }
            }
            if (found == nullptr || found->IsNull(column.LookupField))
                return {};
            // The found record's display field is formatted with this column's format text and
            // options.
            return FormatField(*found, column.LookupField, column);
        }
        if (zeroBlank && v == 0)
            return {};
        if (!fmt.empty())
            return Wide(ApplyTemplate(fmt, IntValue(v), locale));
        return Wide(std::to_string(v));
    };
    auto dateTime = [&](double dt) -> std::u16string {
        // With format text set, the text is a date pattern for FormatDateTimePattern, not a printf
        // template.
        return Wide(fmt.empty() ? locale.formatDateTime(dt) : FormatDateTimePattern(fmt, dt));
    };
    switch (type) {
    case mftInteger:
        return integer(record.GetInteger(field));
    case mftWord:
        return integer(record.GetWord(field));
    case mftByte:
        return integer(record.GetByte(field));
    case mftInt64: {
        const std::int64_t v = record.GetInt64(field);
        if (zeroBlank && v == 0)
            return {};
        // Either file-time option shows the value as a date; zero-blank is tested first, on the
        // raw tick count.
        if (column.Options & (mvoFileTimeUTC | mvoFileTimeLocal)) {
            double dt = FileTimeToDateTime(v);
            if (column.Options & mvoFileTimeLocal)
                dt = UtcToLocalDateTime(dt);
            return dateTime(dt);
        }
        return Wide(fmt.empty() ? std::to_string(v) : ApplyTemplate(fmt, IntValue(v), locale));
    }
    case mftAnsiString: {
        std::string s = record.GetAnsiString(field);
        return Wide(fmt.empty() ? s : ApplyTemplate(fmt, TextValue(std::move(s)), locale));
    }
    case mftUnicodeString: {
        // Without format text the UTF-16 value is returned as it stands, with no UTF-8 round trip.
        if (fmt.empty())
            return record.GetUnicodeString(field);
        return Wide(ApplyTemplate(fmt, TextValue(platform::utf16ToUtf8(record.GetUnicodeString(field))), locale));
    }
    case mftSingle: {
        const float v = record.GetSingle(field);
        if (zeroBlank && v == 0)
            return {};
        // Floats show 7 significant digits by default, doubles 15.
        return Wide(fmt.empty() ? locale.formatFloat(v, 7) : ApplyTemplate(fmt, FloatValue(v), locale));
    }
    case mftDouble: {
        const double v = record.GetDouble(field);
        if (zeroBlank && v == 0)
            return {};
        if (column.Options & mvoDateTime)
            return dateTime(v);
        return Wide(fmt.empty() ? locale.formatFloat(v, 15) : ApplyTemplate(fmt, FloatValue(v), locale));
    }
    case mftCurrency: {
        const std::int64_t v = record.GetCurrency(field);
        if (zeroBlank && v == 0)
            return {};
        // With format text the amount goes in as a double in whole units, e.g. 123456 as 12.3456.
        if (!fmt.empty())
            return Wide(ApplyTemplate(fmt, FloatValue(static_cast<double>(v) / 10000.0), locale));
        // Two decimals, rounded half away from zero in whole units so no binary fraction creeps in.
        std::int64_t cents = v / 100;
        // Integer division truncates toward zero, so rest carries v's sign. Example: 123456 gives
        // cents 1234 and rest 56, passed on as 123500 (12.35); -123456 gives -123500.
        const std::int64_t rest = v % 100;
        if (rest >= 50)
            ++cents;
        else if (rest <= -50)
            --cents;
        return Wide(locale.formatCurrency(cents * 100));
    }
    case mftBoolean: {
        const int v = record.GetBoolean(field) ? 1 : 0;
        return Wide(fmt.empty() ? std::to_string(v) : ApplyTemplate(fmt, IntValue(v), locale));
    }
    case mftGUID:
        return Wide(record.GetGUID(field).ToString());
    default:
        throw EInternalError(kUnit, "NOT IMPLEMENTED YET");
    }
}

std::u16string TMemDataView::GetColumnText(const TMemRecord &record, int column) const
{
    const TMemViewColumn &c = Column(column);
    // OnText takes over the whole cell, even when every field is null.
    if (c.OnText)
        return c.OnText(record);
    const int field = ShownField(record, c);
    if (field < 0)
        return {};
    return FormatField(record, field, c);
}

std::string TMemDataView::GetPlainText(const TMemRecord &record, int column) const
{
    const TMemViewColumn &c = Column(column);
    // TextField, when set, replaces the Fields list but not the formatting: its value still goes
    // through FormatField with this column's options. OnText is not used here.
    const int field = c.TextField >= 0 ? (record.IsNull(c.TextField) ? -1 : c.TextField) : ShownField(record, c);
    if (field < 0)
        return {};
    return platform::utf16ToUtf8(FormatField(record, field, c));
}

int TMemDataView::GetImageIndex(const TMemRecord &record, int column) const
{
    const TMemViewColumn &c = Column(column);
    // Image order: OnImage, then ImageField plus ImageOffset (a value of 3 with offset 10 gives
    // 13), then FixedImage when the cell shows some field; -1 means no image.
    if (c.OnImage)
        return c.OnImage(record);
    if (c.ImageField >= 0) {
        if (record.IsNull(c.ImageField))
            return -1;
        return record.GetInteger(c.ImageField) + c.ImageOffset;
    }
    if (c.FixedImage >= 0 && ShownField(record, c) >= 0)
        return c.FixedImage;
    return -1;
}

TViewColor TMemDataView::GetCellColor(const TMemRecord &record, int column, TViewColor defaultColor) const
{
    const TMemViewColumn &c = Column(column);
    return c.OnColor ? c.OnColor(record, defaultColor) : defaultColor;
}

void TMemDataView::SetColumnText(TMemRecord &record, int column, const std::u16string &text)
{
    const TMemViewColumn &c = Column(column);
    // Only the column's first field is written; with no field the edit is still reported through
    // m_onEdited.
    const int field = c.FirstField();
    bool parsed = false;
    if (field >= 0) {
        const platform::LocaleFormat &locale = c.Format();
        const std::string utf8 = platform::utf16ToUtf8(text);
        std::int64_t i = 0;
        double d = 0;
        try {
            switch (record.Owner()->FieldType(field)) {
            case mftInteger:
                // parsed is true only when the text parses and the value fits the field, so text
                // out of range leaves the field untouched, e.g. "70000" for a Word.
                if ((parsed = ParseInt64(utf8, i) && i >= std::numeric_limits<std::int32_t>::min() &&
                              i <= std::numeric_limits<std::int32_t>::max()))
                    record.SetInteger(field, static_cast<std::int32_t>(i));
                break;
            case mftWord:
                if ((parsed = ParseInt64(utf8, i) && i >= 0 && i <= 0xFFFF))
                    record.SetWord(field, static_cast<std::uint16_t>(i));
                break;
            case mftByte:
                if ((parsed = ParseInt64(utf8, i) && i >= 0 && i <= 0xFF))
                    record.SetByte(field, static_cast<std::uint8_t>(i));
                break;
            case mftInt64:
                if ((parsed = ParseInt64(utf8, i)))
                    record.SetInt64(field, i);
                break;
            case mftSingle:
                // The range test keeps the float cast defined: "1e39" is refused, while very small
                // values simply round.
                if ((parsed = ParseDouble(utf8, locale, d) && std::fabs(d) <= std::numeric_limits<float>::max()))
                    record.SetSingle(field, static_cast<float>(d));
                break;
            case mftDouble:
                if ((parsed = ParseDouble(utf8, locale, d)))
                    record.SetDouble(field, d);
                break;
            case mftCurrency:
                if ((parsed = ParseCurrency(utf8, locale, i)))
                    record.SetCurrency(field, i);
                break;
            case mftAnsiString:
                // String fields take any text; the Ansi field stores its UTF-8 form.
                record.SetAnsiString(field, utf8);
                parsed = true;
                break;
            case mftUnicodeString:
                record.SetUnicodeString(field, text);
                parsed = true;
                break;
            default:
                throw EInternalError(kUnit, "Assertion failure");
            }
        } catch (const EDatasetException &) {
            // A value the dataset refuses (a duplicate key) leaves the record as it was; the
            // edit is reported like a text that does not parse.
            parsed = false;
        }
    }
    // Runs before the state change, whether or not the text was stored.
    if (m_onEdited)
        m_onEdited(record, column);
    // A stored edit marks the record edited unless its state is 5, which it keeps; SetState does
    // nothing for a key-less view or a record with a null key.
    if (parsed && GetState(&record) != 5)
        SetState(&record, mvsEdited);
}

// ---------------------------------------------------------------- keys and states

TMemRecord *TMemDataView::FindByInteger(std::int32_t key) const
{
    // Each finder answers nullptr when the view's key type differs, rather than throwing as the
    // SetState functions do.
    return m_keyType == mftInteger ? m_dataSet->FindInteger(m_primaryIndex, key) : nullptr;
}

TMemRecord *TMemDataView::FindByInt64(std::int64_t key) const
{
    return m_keyType == mftInt64 ? m_dataSet->FindInt64(m_primaryIndex, key) : nullptr;
}

TMemRecord *TMemDataView::FindByString(std::string_view key) const
{
    return m_keyType == mftAnsiString ? m_dataSet->FindAnsiString(m_primaryIndex, key) : nullptr;
}

TMemRecord *TMemDataView::FindByGUID(const TGUID &key) const
{
    return m_keyType == mftGUID ? m_dataSet->FindGUID(m_primaryIndex, key) : nullptr;
}

namespace {
// No entry means the normal state: the state table holds only records whose state is something
// else.
int StateOf(const TMemRecord *entry) { return entry ? entry->GetInteger(1) : mvsNormal; }
} // namespace

int TMemDataView::GetStateInteger(std::int32_t key) const
{
    // mvsUnknown when the dataset has no record for the key or the key type differs; otherwise the
    // stored state, or mvsNormal without an entry.
    if (!FindByInteger(key))
        return mvsUnknown;
    return StateOf(m_states->FindInteger(0, key));
}

int TMemDataView::GetStateInt64(std::int64_t key) const
{
    if (!FindByInt64(key))
        return mvsUnknown;
    return StateOf(m_states->FindInt64(0, key));
}

int TMemDataView::GetStateString(std::string_view key) const
{
    if (!FindByString(key))
        return mvsUnknown;
    return StateOf(m_states->FindAnsiString(0, key));
}

int TMemDataView::GetStateGUID(const TGUID &key) const
{
    if (!FindByGUID(key))
        return mvsUnknown;
    return StateOf(m_states->FindGUID(0, key));
}

TMemRecord *TMemDataView::StateEntry(const TMemRecord &record) const
{
    // nullptr for a key-less view, which has no state table, and for a record whose key is null.
    if (!m_states || record.IsNull(m_keyField))
        return nullptr;
    switch (m_keyType) {
    case mftInteger:
        return m_states->FindInteger(0, record.GetInteger(m_keyField));
    case mftInt64:
        return m_states->FindInt64(0, record.GetInt64(m_keyField));
    case mftAnsiString:
        return m_states->FindAnsiString(0, record.GetAnsiString(m_keyField));
    case mftGUID:
        return m_states->FindGUID(0, record.GetGUID(m_keyField));
    default:
        return nullptr;
    }
}

int TMemDataView::GetState(const TMemRecord *record) const
{
    // A record of another dataset, or none, has no state here; in a key-less view every record of
    // the dataset is normal.
    if (record == nullptr || record->Owner() != m_dataSet->Impl())
        return mvsUnknown;
    if (m_keyType == mftNone)
        return mvsNormal;
    if (record->IsNull(m_keyField))
        return mvsUnknown; // a record without key is in no index: the dataset cannot find it
    return StateOf(StateEntry(*record));
}

void TMemDataView::CheckKeyType(TMemAnyType type) const
{
    if (m_keyType != type)
        throw EDataSetError("Wrong index type");
}

template <class SetKey> void TMemDataView::StoreState(TMemRecord *existing, int state, SetKey setKey)
{
    // Normal and unknown are stored as the absence of an entry, so setting either deletes any
    // entry.
    if (state == mvsUnknown || state == mvsNormal) {
        if (existing)
            existing->Delete();
        return;
    }
    if (!existing) {
        // A new entry is appended without a key and given its key next; if the key is refused, for
        // instance by the unique index, the entry is deleted before rethrowing, so no keyless
        // entry stays behind.
        existing = m_states->Append();
        try {
            setKey(*existing);
        } catch (...) {
            existing->Delete();
            throw;
        }
    }
    // An existing entry only has its state rewritten; its key stays.
    existing->SetInteger(1, state);
}

void TMemDataView::SetStateInteger(std::int32_t key, int state)
{
    CheckKeyType(mftInteger);
    // Nothing checks that the dataset holds a record with this key: the state is stored anyway,
    // and GetStateInteger reports mvsUnknown until such a record exists.
    StoreState(m_states->FindInteger(0, key), state, [&](TMemRecord &r) { r.SetInteger(0, key); });
}

void TMemDataView::SetStateInt64(std::int64_t key, int state)
{
    CheckKeyType(mftInt64);
    StoreState(m_states->FindInt64(0, key), state, [&](TMemRecord &r) { r.SetInt64(0, key); });
}

void TMemDataView::SetStateString(std::string_view key, int state)
{
    CheckKeyType(mftAnsiString);
    StoreState(m_states->FindAnsiString(0, key), state, [&](TMemRecord &r) { r.SetAnsiString(0, key); });
}

void TMemDataView::SetStateGUID(const TGUID &key, int state)
{
    CheckKeyType(mftGUID);
    StoreState(m_states->FindGUID(0, key), state, [&](TMemRecord &r) { r.SetGUID(0, key); });
}

void TMemDataView::SetState(const TMemRecord *record, int state)
{
    // Unlike the keyed setters, a key-less view or a null key makes this a no-op instead of an
    // error.
    if (record == nullptr)
        throw EDataSetError("DataView: No record");
    if (m_keyType == mftNone || record->IsNull(m_keyField))
        return; // no key, no state to keep
    switch (m_keyType) {
    case mftInteger:
        SetStateInteger(record->GetInteger(m_keyField), state);
        break;
    case mftInt64:
        SetStateInt64(record->GetInt64(m_keyField), state);
        break;
    case mftAnsiString:
        SetStateString(record->GetAnsiString(m_keyField), state);
        break;
    case mftGUID:
        SetStateGUID(record->GetGUID(m_keyField), state);
        break;
    default:
        break;
    }
}

TMemRecord *TMemDataView::RecordOfEntry(const TMemRecord &entry) const
{
    // Maps a state entry back to its dataset record through the primary index; nullptr when that
    // record is gone, since entries are keyed by value and can outlive records.
    switch (m_keyType) {
    case mftInteger:
        return FindByInteger(entry.GetInteger(0));
    case mftInt64:
        return FindByInt64(entry.GetInt64(0));
    case mftAnsiString:
        return FindByString(entry.GetAnsiString(0));
    case mftGUID:
        return FindByGUID(entry.GetGUID(0));
    default:
        return nullptr;
    }
}

TMemRecord *TMemDataView::NextWithState(const TMemRecord *record, TStateSet states) const
{
    // Steps through the state table in key order, not dataset order, returning the next record
    // whose state is in the states bit set (bit n selects state n, so 1u << 2 selects state 2);
    // nullptr as record starts from the first entry.
    if (!m_states)
        return nullptr;
    const TMemDataSet *table = m_states->Impl();
    TMemRecord *entry = nullptr;
    if (record == nullptr) {
        entry = table->FirstInIndex(0);
    } else if (TMemRecord *own = StateEntry(*record)) {
        entry = table->NextInIndex(0, own);
    } else {
        if (record->IsNull(m_keyField))
            return nullptr;
        // The record has no state of its own: go on from the first key after its key.
        entry = table->FirstInIndex(0);
        // Linear scan from the first entry to the first key greater than the record's key.
        while (entry && CompareKeyValues(*entry, 0, *record, m_keyField, m_keyType) <= 0)
            entry = table->NextInIndex(0, entry);
    }
    for (; entry; entry = table->NextInIndex(0, entry)) {
        const int state = entry->GetInteger(1);
        // States outside 0..7 have no bit in the set and are skipped, as are entries whose record
        // no longer exists.
        if (state < 0 || state > 7 || (states & (1u << state)) == 0)
            continue;
        if (TMemRecord *found = RecordOfEntry(*entry))
            return found;
    }
    return nullptr;
}

int TMemDataView::ForEach(const TViewForEachEvent &callback)
{
    int count = 0;
    for (TMemRecord *r = m_dataSet->First(); r;) {
        TMemRecord *next = r->Next(); // the callback may delete the record it is given
        bool include = true;
        // The filter clears include to hide a record; with no filter every record counts.
        if (m_filter)
            m_filter(*r, include);
        if (include) {
            // Counted before the callback, so a record that stops the walk is included; after an
            // early stop the count, and so m_visibleCount, covers only the records reached.
            ++count;
            bool cont = true;
            if (callback)
                callback(*r, cont);
            if (!cont)
                break;
        }
        r = next;
    }
    m_visibleCount = count;
    return count;
}

} // namespace dataview
