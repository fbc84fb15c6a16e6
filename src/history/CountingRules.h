// How the history screen shows and filters the stored countings: the employee text of a counting,
// its total, the filter over employee and period, the report's file name and the entries of the
// employee filter.
#pragma once

#include "dataset/MemDataSet.h"
#include "history/Periods.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace history {

// The employee filter value that lets every employee pass.
inline constexpr std::int32_t Everybody = -2;
// The USERID of countings made without an employee.
inline constexpr std::int32_t AnonymousUser = -1;

// The names of the users table ("ID", "NAME") by ID, for the employee text of many countings.
class EmployeeNames {
public:
    // anonymousText / unknownText: the translations of "Anonymous" and "UnknownUser".
    EmployeeNames(const IMemDataSetPtr &users, std::string anonymousText, std::string unknownText);

    // -1: the anonymous text; a known user: "%4.4d %s" of ID and NAME; otherwise the unknown text.
    std::string Text(std::int32_t userId) const;
    bool Knows(std::int32_t userId) const { return m_names.count(userId) != 0; }

private:
    std::unordered_map<std::int32_t, std::string> m_names;
    std::string m_anonymous;
    std::string m_unknown;
};

// One entry of the employee filter: the user's ID and "%.4d  %s" (two blanks) of ID and NAME.
struct EmployeeChoice {
    std::int32_t ID = 0;
    std::string Text;
    bool operator==(const EmployeeChoice &) const = default;
};
// The users whose "STATUS" is 0 or 1, in table order (the anonymous row has STATUS -1).
std::vector<EmployeeChoice> EmployeeChoices(const IMemDataSetPtr &users);

// TOTALVALUE (whole hundredths) as the grid shows it: two decimals after `decimalSeparator`.
std::string TotalText(std::int64_t hundredths, const std::string &decimalSeparator = ".");

// The rows the grid shows: the chosen employee (or Everybody) within the period.
struct CountingFilter {
    std::int32_t Employee = Everybody;
    Period Range{0, 999999};
    bool Accepts(std::int32_t userId, double when) const
    {
        return (Employee == Everybody || userId == Employee) && Range.Contains(when);
    }
};

// The record whose Integer field `field` holds `id`, or nullptr. The tables read from the database
// carry no index, so this walks them (once per user action, not per row).
TMemRecord *FindByID(const IMemDataSetPtr &table, int field, std::int32_t id);

// "%4.4d " of the counting ID, the employee text, ".pdf". A "/" in the employee text would make the
// proposal a path into some folder, so it becomes "_".
std::string ReportFileName(std::int32_t countingId, const std::string &employeeText);

} // namespace history
