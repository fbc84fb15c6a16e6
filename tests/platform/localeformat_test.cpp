// Number, currency, date and collation forms of given locales.
#include "platform/LocaleFormat.h"

#include <gtest/gtest.h>

namespace {

using platform::LocaleFormat;

TEST(LocaleFormat, NormalizesCodes)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"nl_NL.UTF-8", "nl_NL"},      {"de-DE", "de_DE"},  {"", "en_US"}, {"C", "en_US"}, {"POSIX", "en_US"},
                 {"en_GB.UTF-8@euro", "en_GB"}, {"C.UTF-8", "en_US"}};
    // Encoding and modifier suffixes are stripped and a dash becomes an underscore; empty, C,
    // POSIX and C.UTF-8 all fall back to en_US.
    for (const auto &c : cases)
        EXPECT_EQ(LocaleFormat::normalizeCode(c.in), c.out) << c.in;
}

TEST(LocaleFormat, NumbersPerLocale)
{
    const struct {
        const char *locale;
        const char *floatText, *currencyText, *negative, *small;
    } cases[] = {{"en_US", "1234.5", "1,234.5678", "-0.05", "0.10"},
                 {"nl_NL", "1234,5", "1.234,5678", "-0,05", "0,10"},
                 {"de_DE", "1234,5", "1.234,5678", "-0,05", "0,10"}};
    for (const auto &c : cases) {
        LocaleFormat f(c.locale);
        EXPECT_EQ(f.formatFloat(1234.5), c.floatText) << c.locale;
        // The currency argument counts ten-thousandths: 12345678 is 1234.5678, -500 is -0.05 and
        // 1000 is 0.1, shown with at least two decimals as 0.10.
        EXPECT_EQ(f.formatCurrency(12345678), c.currencyText) << c.locale;
        EXPECT_EQ(f.formatCurrency(-500), c.negative) << c.locale;
        EXPECT_EQ(f.formatCurrency(1000), c.small) << c.locale;
    }
    LocaleFormat en("en_US");
    // The second argument is a count of significant digits: 0.1 drops its trailing zeros, and 1e20
    // switches to exponent form.
    EXPECT_EQ(en.formatFloat(0.1, 15), "0.1");
    EXPECT_EQ(en.formatFloat(1e20, 15), "1E+20");
    EXPECT_EQ(en.formatFloat(1.0f / 3.0f, 7), "0.3333333");
    // INT64_MAX / 10000 is 922337203685477.5807, which a double cannot hold, so the digits must
    // come from integer arithmetic.
    EXPECT_EQ(en.formatCurrency(INT64_MAX), "922,337,203,685,477.5807") << "no rounding through binary doubles";
    EXPECT_EQ(en.formatFixed(2.5, 2), "2.50");
}

TEST(LocaleFormat, DatesAreWallClock)
{
    // 45000.75 = 15 March 2023, 18:00, regardless of the machine's time zone.
    LocaleFormat nl("nl_NL");
    // Day 45000 counted from 30 December 1899 is 15 March 2023, and the fraction 0.75 of 24 hours
    // is 18:00.
    EXPECT_EQ(nl.formatDate(45000.75), "15-03-2023");
    EXPECT_EQ(nl.formatTime(45000.75), "18:00");
    LocaleFormat us("en_US");
    EXPECT_EQ(us.formatDate(45000.75), "3/15/23");
}

TEST(LocaleFormat, OneCalendarBeforeAndAfter1582AndTheTimeOfDayBefore1899)
{
    LocaleFormat nl("nl_NL");
    const struct {
        double dateTime;
        const char *date, *time, *longTime;
    } cases[] = {
        {-115858.0, "15-10-1582", "00:00", "00:00:00"},    // the first Gregorian day
        {-115863.5, "10-10-1582", "12:00", "12:00:00"},    // Julian 30 September 1582
        {-657434.25, "01-01-100", "06:00", "06:00:00"},    // Gregorian in the year 100 too
        {-1.25, "29-12-1899", "06:00", "06:00:00"},        // the time is the fraction's size
        {-0.75, "30-12-1899", "18:00", "18:00:00"},        // day 0 counted from below
        {45000.999999, "15-03-2023", "23:59", "23:59:59"}, // cut to the second, never rounded up
    };
    // A negative value keeps its integer part as the day, and the time comes from the fraction's
    // size: -1.25 is day -1, 29 December 1899, at 0.25 day, 06:00. 0.999999 day is 86399.91 s,
    // which is cut to 23:59:59.
    for (const auto &c : cases) {
        EXPECT_EQ(nl.formatDate(c.dateTime), c.date) << c.dateTime;
        EXPECT_EQ(nl.formatTime(c.dateTime), c.time) << c.dateTime;
        EXPECT_EQ(nl.formatLongTime(c.dateTime), c.longTime) << c.dateTime;
    }
}

TEST(LocaleFormat, DatesAndTimesFollowTheTimeLocaleNumbersTheNumericOne)
{
    // The first locale sets numbers and the second sets dates and times: de_DE gives 15.03.23 and
    // a 24-hour clock, en_US gives 6:00:00 PM.
    LocaleFormat numbersUsTimesDe("en_US", "de_DE", "en_US");
    EXPECT_EQ(numbersUsTimesDe.formatLongTime(45000.75), "18:00:00");
    EXPECT_EQ(numbersUsTimesDe.formatDate(45000.75), "15.03.23");
    // 123456 hundredths is 1234.56, grouped by the numeric locale.
    EXPECT_EQ(numbersUsTimesDe.formatHundredths(123456), "1,234.56");
    LocaleFormat numbersDeTimesUs("de_DE", "en_US", "de_DE");
    EXPECT_EQ(numbersDeTimesUs.formatLongTime(45000.75), "6:00:00 PM");
    EXPECT_EQ(numbersDeTimesUs.formatHundredths(123456), "1.234,56");
}

TEST(LocaleFormat, HundredthsAreExactAtAnySize)
{
    LocaleFormat us("en_US");
    const struct {
        std::int64_t hundredths;
        const char *text;
    } cases[] = {{0, "0.00"},
                 {5, "0.05"},
                 {-5, "-0.05"},
                 {9007199254740993, "90,071,992,547,409.93"}, // 2^53 + 1 hundredths: no double holds it
                 {INT64_MAX, "92,233,720,368,547,758.07"},
                 {INT64_MIN, "-92,233,720,368,547,758.08"}};
    // INT64_MIN has no positive counterpart in int64, yet it must come out exactly as
    // -92,233,720,368,547,758.08.
    for (const auto &c : cases)
        EXPECT_EQ(us.formatHundredths(c.hundredths), c.text) << c.hundredths;
}

TEST(LocaleFormat, CollationIsCaseSensitiveLanguageOrder)
{
    LocaleFormat nl("nl_NL");
    const struct {
        const char *a, *b;
        int expected;
    } cases[] = {{"a", "b", -1}, {"a", "A", -1},    {"A", "a", 1},
                 {"A", "b", -1}, {"abc", "abc", 0}, {"\xC3\xA9t\xC3\xA9", "ez", -1},
                 {"", "a", -1},  {"10", "9", -1}};
    for (const auto &c : cases) {
        // compare returns -1, 0 or 1: the lowercase letter comes before its uppercase form but
        // before the next letter, and "10" sorts before "9" character by character; the UTF-16
        // overload must agree on every case.
        EXPECT_EQ(nl.compare(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(nl.compare(platform::utf8ToUtf16(c.a), platform::utf8ToUtf16(c.b)), c.expected);
    }
    LocaleFormat sv("sv_SE");
    // The same bytes sort differently per language: after z under sv_SE, before it under nl_NL.
    EXPECT_EQ(sv.compare("\xC3\xB6", "z"), 1) << "Swedish sorts o-umlaut after z";
    EXPECT_EQ(nl.compare("\xC3\xB6", "z"), -1);
}

TEST(LocaleFormat, Utf8Conversion)
{
    EXPECT_EQ(platform::utf8ToUtf16("\xE2\x82\xAC"), u"\u20AC");
    // A character outside the 16-bit range becomes four UTF-8 bytes.
    EXPECT_EQ(platform::utf16ToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    // The literal is split because a \x escape swallows every following hex digit, and b is one;
    // the invalid byte becomes U+FFFD while its neighbours are kept.
    EXPECT_EQ(platform::utf8ToUtf16("a\xFF"
                                    "b"),
              u"a\uFFFDb");
}

} // namespace
