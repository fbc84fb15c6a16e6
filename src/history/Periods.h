// The periods of the history screen: the fixed list ("Today" ... "Everything") computed from a
// clock that tests can replace, and the span of two picked dates. A period is half open: `From`
// belongs to it, `To` does not. Dates are the program's day counts (days since 30 December 1899,
// the time of day as the fraction).
#pragma once

#include <functional>

namespace history {

// The entries of the fixed-period list, in list order.
enum class FixedPeriod { Today, Yesterday, ThisWeek, LastWeek, ThisMonth, LastMonth, ThisYear, LastYear, Everything };
inline constexpr int FixedPeriodCount = 9;

struct Period {
    double From = 0;
    double To = 0;
    bool Contains(double when) const { return From <= when && when < To; }
    bool operator==(const Period &) const = default;
};

// The current local date and time as a day count.
using Clock = std::function<double()>;
double LocalNow();

// The fixed period `which` as seen at the moment `now`. Weeks start on Monday; month and year
// steps keep the day of the month.
Period FixedPeriodAt(FixedPeriod which, double now);
// The entry at a list index; an index outside the list counts as Everything.
FixedPeriod FixedPeriodFromIndex(int index);

// The days of the two pickers with their time of day dropped, so the day of `to` is excluded.
Period SpanPeriod(double from, double to);
// A span whose end day lies before its start day is refused (a span may end on the day it starts).
bool SpanOrderValid(double fromDay, double toDay);

// Calendar steps on day counts (proleptic Gregorian), keeping the time of day. AddMonths keeps the
// day of the month, or takes the month's last day when the target month is shorter.
double AddMonths(double dateTime, int months);
double EncodeDate(int year, unsigned month, unsigned day);

} // namespace history
