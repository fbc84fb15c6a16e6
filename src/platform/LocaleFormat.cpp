#include "platform/LocaleFormat.h"

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace platform {

namespace {

std::string envCode(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

std::string toUtf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU UDate (ms since 1970 UTC) of a day count since 30 December 1899; the value is a wall-clock
// time, so it is formatted in GMT to avoid any zone shift.
// Days since 30 December 1899 on a straight line: the stored form keeps the day in the whole part
// and the time of day in the size of the fraction, also before that day (-1.25 is 29 December
// 1899, 06:00).
double linearDays(double dateTime)
{
    const double day = std::trunc(dateTime);
    return day + std::fabs(dateTime - day);
}

double toUDate(double dateTime) { return std::round((linearDays(dateTime) - 25569.0) * 86400000.0); }

// One calendar for every date the program shows: the Gregorian one, also before its introduction in
// 1582 (as the listings and the ISO form have it), never ICU's default switch to the Julian calendar.
void useProlepticGregorian(icu::DateFormat *format, const icu::TimeZone &zone, const icu::Locale &locale)
{
    if (!format)
        return;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, locale, status);
    if (U_FAILURE(status))
        return;
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_SUCCESS(status))
        format->setCalendar(calendar);
}

} // namespace

struct LocaleFormat::Impl {
    icu::Locale numeric, time, collate;
    std::unique_ptr<icu::DecimalFormatSymbols> symbols;
    std::unique_ptr<icu::NumberFormat> currency;
    std::unique_ptr<icu::NumberFormat> fixed;
    std::unique_ptr<icu::DateFormat> date, timeOnly, dateTime, longTime;
    std::unique_ptr<icu::Collator> collator;
    std::string decimal, grouping;
    mutable std::mutex lock; // ICU formatters are used one caller at a time
};

std::string LocaleFormat::normalizeCode(std::string_view code)
{
    std::string s(code);
    if (auto at = s.find('@'); at != std::string::npos)
        s.erase(at);
    if (auto dot = s.find('.'); dot != std::string::npos)
        s.erase(dot);
    for (char &c : s)
        if (c == '-')
            c = '_';
    if (s.empty() || s == "C" || s == "POSIX")
        return "en_US";
    return s;
}

LocaleFormat::LocaleFormat(const std::string &localeCode) : LocaleFormat(localeCode, localeCode, localeCode) {}

LocaleFormat::LocaleFormat(const std::string &numericCode, const std::string &timeCode, const std::string &collateCode)
    : d(std::make_unique<Impl>())
{
    d->numeric = icu::Locale(normalizeCode(numericCode).c_str());
    d->time = icu::Locale(normalizeCode(timeCode).c_str());
    d->collate = icu::Locale(normalizeCode(collateCode).c_str());
    UErrorCode status = U_ZERO_ERROR;
    d->symbols = std::make_unique<icu::DecimalFormatSymbols>(d->numeric, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        d->symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale::getRoot(), status);
    }
    d->decimal = toUtf8(d->symbols->getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    d->grouping = toUtf8(d->symbols->getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));

    status = U_ZERO_ERROR;
    d->currency.reset(icu::NumberFormat::createInstance(d->numeric, status));
    if (U_SUCCESS(status) && d->currency) {
        d->currency->setMinimumFractionDigits(2);
        d->currency->setMaximumFractionDigits(4);
        d->currency->setGroupingUsed(true);
    }
    status = U_ZERO_ERROR;
    d->fixed.reset(icu::NumberFormat::createInstance(d->numeric, status));
    if (U_SUCCESS(status) && d->fixed)
        d->fixed->setGroupingUsed(true);

    std::unique_ptr<icu::TimeZone> gmt(icu::TimeZone::createTimeZone("GMT"));
    d->date.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, d->time));
    d->timeOnly.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, d->time));
    d->dateTime.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, d->time));
    d->longTime.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, d->time));
    for (auto *f : {d->date.get(), d->timeOnly.get(), d->dateTime.get(), d->longTime.get()}) {
        useProlepticGregorian(f, *gmt, d->time);
        if (f)
            f->setTimeZone(*gmt);
    }

    status = U_ZERO_ERROR;
    d->collator.reset(icu::Collator::createInstance(d->collate, status));
    if (U_FAILURE(status) || !d->collator) {
        status = U_ZERO_ERROR;
        d->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (d->collator) {
        // Case matters (tertiary strength); order follows the language.
        d->collator->setStrength(icu::Collator::TERTIARY);
    }
}

LocaleFormat::~LocaleFormat() = default;

const LocaleFormat &LocaleFormat::user()
{
    static const LocaleFormat instance(envCode({"LC_ALL", "LC_NUMERIC", "LANG"}),
                                       envCode({"LC_ALL", "LC_TIME", "LANG"}),
                                       envCode({"LC_ALL", "LC_COLLATE", "LANG"}));
    return instance;
}

std::string LocaleFormat::localeId() const { return d->numeric.getName(); }
std::string LocaleFormat::decimalSeparator() const { return d->decimal; }
std::string LocaleFormat::groupingSeparator() const { return d->grouping; }

std::string LocaleFormat::formatFloat(double value, int significantDigits) const
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (significantDigits < 1)
        significantDigits = 1;
    if (significantDigits > 17)
        significantDigits = 17;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*G", significantDigits, value);
    std::string out;
    for (const char *p = buffer; *p; ++p) {
        if (*p == '.')
            out += d->decimal;
        else
            out += *p;
    }
    return out;
}

std::string LocaleFormat::formatCurrency(std::int64_t units10000) const
{
    // Format the exact decimal text, never a binary double, so no cent is lost.
    bool negative = units10000 < 0;
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(units10000) : static_cast<std::uint64_t>(units10000);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    std::lock_guard guard(d->lock);
    if (!d->currency)
        return buffer;
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable number(icu::StringPiece(buffer), status);
    icu::UnicodeString text;
    if (U_SUCCESS(status))
        d->currency->format(number, text, status);
    return U_SUCCESS(status) ? toUtf8(text) : std::string(buffer);
}

std::string LocaleFormat::formatFixed(double value, int decimals) const
{
    std::lock_guard guard(d->lock);
    if (!d->fixed)
        return std::to_string(value);
    d->fixed->setMinimumFractionDigits(decimals);
    d->fixed->setMaximumFractionDigits(decimals);
    icu::UnicodeString text;
    d->fixed->format(value, text);
    return toUtf8(text);
}

std::string LocaleFormat::formatHundredths(std::int64_t hundredths) const
{
    // The exact decimal text goes to the formatter, never a binary double, so no cent is lost.
    const bool negative = hundredths < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
    std::lock_guard guard(d->lock);
    if (!d->fixed)
        return buffer;
    d->fixed->setMinimumFractionDigits(2);
    d->fixed->setMaximumFractionDigits(2);
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable number(icu::StringPiece(buffer), status);
    icu::UnicodeString text;
    if (U_SUCCESS(status))
        d->fixed->format(number, text, status);
    return U_SUCCESS(status) ? toUtf8(text) : std::string(buffer);
}

std::string LocaleFormat::formatLongTime(double dateTime) const
{
    // Cut to the second like the date is cut to the day (a millisecond of slack absorbs the binary
    // fraction of stored times).
    const double seconds = std::floor((linearDays(dateTime) - 25569.0) * 86400.0 + 0.001);
    std::lock_guard guard(d->lock);
    icu::UnicodeString text;
    if (!d->longTime)
        return {};
    d->longTime->format(seconds * 1000.0, text);
    // ICU puts a narrow no-break space before "AM"/"PM"; a plain space reads the same in every
    // font and in CSV files.
    text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(static_cast<UChar>(' ')));
    std::string out = toUtf8(text);
    return out;
}

std::string LocaleFormat::formatDate(double dateTime) const
{
    std::lock_guard guard(d->lock);
    icu::UnicodeString text;
    if (d->date)
        d->date->format(toUDate(dateTime), text);
    return toUtf8(text);
}

std::string LocaleFormat::formatTime(double dateTime) const
{
    std::lock_guard guard(d->lock);
    icu::UnicodeString text;
    if (d->timeOnly)
        d->timeOnly->format(toUDate(dateTime), text);
    return toUtf8(text);
}

std::string LocaleFormat::formatDateTime(double dateTime) const
{
    std::lock_guard guard(d->lock);
    icu::UnicodeString text;
    if (d->dateTime)
        d->dateTime->format(toUDate(dateTime), text);
    return toUtf8(text);
}

int LocaleFormat::compare(std::string_view a, std::string_view b) const
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = d->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status))
        return a < b ? -1 : (a == b ? 0 : 1);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int LocaleFormat::compare(std::u16string_view a, std::u16string_view b) const
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r =
        d->collator->compare(reinterpret_cast<const UChar *>(a.data()), static_cast<int32_t>(a.size()),
                             reinterpret_cast<const UChar *>(b.data()), static_cast<int32_t>(b.size()), status);
    if (U_FAILURE(status))
        return a < b ? -1 : (a == b ? 0 : 1);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::u16string utf8ToUtf16(std::string_view text)
{
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(reinterpret_cast<const char16_t *>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

std::string utf16ToUtf8(std::u16string_view text)
{
    icu::UnicodeString u(reinterpret_cast<const UChar *>(text.data()), static_cast<int32_t>(text.size()));
    return toUtf8(u);
}

} // namespace platform
