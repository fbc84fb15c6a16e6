/*
 * Works with dates as day counts from 30 December 1899, with the time of day as the fraction,
 * converted through std::chrono calendar types. FixedPeriodAt derives each named period from the
 * current day with DateOf, DayNumber, MondayOf and AddMonths. Each period runs from its first day
 * to the day after its last.
 */
#include "history/Periods.h"

#include "dataset/MemDataView.h"

#include <chrono>
#include <cmath>

namespace history {

namespace {

using namespace std::chrono;

constexpr sys_days kOrigin = year{1899} / December / 30; // day 0 of the program's day counts
// LocalNow adds elapsed milliseconds divided by 86400000, the milliseconds in a day, to this
// count.
constexpr double kUnixEpochDays = 25569.0;               // 1 January 1970

year_month_day DateOf(double dateTime)
{
    // floor moves a negative fraction to the earlier day: -0.5 is day -1, 29 December 1899.
    return year_month_day{kOrigin + days{static_cast<long>(std::floor(dateTime))}};
}

double DayNumber(const year_month_day &date) { return static_cast<double>((sys_days{date} - kOrigin).count()); }

// Monday of the week of `day`: day 2 (1 January 1900) was a Monday. The modulo is taken
// non-negative so dates before 1900 fall into the right week as well.
double MondayOf(double day)
{
    const long d = static_cast<long>(day);
    // Day 1, a Sunday, gives back 6, so its Monday is day -5; day 9 gives back 0.
    const long back = ((d - 2) % 7 + 7) % 7;
    return day - static_cast<double>(back);
}

} // namespace

double LocalNow()
{
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const double utc = kUnixEpochDays + static_cast<double>(sinceEpoch) / 86400000.0;
    return dataview::UtcToLocalDateTime(utc);
}

double EncodeDate(int y, unsigned m, unsigned d) { return DayNumber(year{y} / month{m} / day{d}); }

double AddMonths(double dateTime, int months)
{
    const double day = std::floor(dateTime);
    const double time = dateTime - day;
    const year_month_day date = DateOf(day);
    year_month_day moved = date.year() / date.month() / date.day() + std::chrono::months{months};
    // A day the target month lacks becomes that month's last day: 31 January plus one month gives
    // 28 or 29 February. The time fraction is added back unchanged.
    if (!moved.ok())
        moved = moved.year() / moved.month() / last;
    return DayNumber(moved) + time;
}

FixedPeriod FixedPeriodFromIndex(int index)
{
    // Out-of-range indexes fall back to Everything instead of failing.
    if (index < 0 || index >= FixedPeriodCount)
        return FixedPeriod::Everything;
    return static_cast<FixedPeriod>(index);
}

Period FixedPeriodAt(FixedPeriod which, double now)
{
    const double today = std::floor(now);
    const year_month_day date = DateOf(today);
    const double firstOfMonth = DayNumber(date.year() / date.month() / 1);
    const double firstOfYear = DayNumber(date.year() / January / 1);
    switch (which) {
    case FixedPeriod::Today:
        return {today, today + 1};
    case FixedPeriod::Yesterday:
        return {today - 1, today};
    case FixedPeriod::ThisWeek: {
        const double from = MondayOf(today);
        return {from, from + 7};
    }
    case FixedPeriod::LastWeek: {
        const double from = MondayOf(today - 7);
        return {from, from + 7};
    }
    case FixedPeriod::ThisMonth:
        return {firstOfMonth, AddMonths(firstOfMonth, 1)};
    case FixedPeriod::LastMonth:
        return {AddMonths(firstOfMonth, -1), firstOfMonth};
    case FixedPeriod::ThisYear:
        // Twelve months after 1 January is 1 January of the next year.
        return {firstOfYear, AddMonths(firstOfYear, 12)};
    case FixedPeriod::LastYear:
        return {AddMonths(firstOfYear, -12), firstOfYear};
    case FixedPeriod::Everything:
        break;
    }
    // Everything, and any unlisted value, spans day 0 to 999999.
    return {0, 999999};
}

Period SpanPeriod(double from, double to) { return {std::floor(from), std::floor(to)}; }

// Equal days count as a valid order.
bool SpanOrderValid(double fromDay, double toDay) { return std::floor(toDay) >= std::floor(fromDay); }

} // namespace history
