// Storing an open counting, and the two rules around it: which employees can be chosen and when
// the counting may be finalised.
#pragma once

#include "counting/CountSheet.h"
#include "data/Database.h"

#include <string>
#include <vector>

namespace counting {

// Stores the counting: the values dataset under the stored-values key, with the employee (-1 for
// none), the date and time it was opened, the currency, the till, the company and the grand
// total. Returns the new counting ID. Errors of the database pass on untouched, and nothing of
// the counting is changed, so it stays open with everything typed.
std::int32_t FinalizeCounting(TdmDatabase &database, const OpenCounting &counting, const std::string &company,
                              const TranslateFunction &translate = {});

struct EmployeeEntry {
    std::int32_t ID = 0;
    std::string Text; // "%.4d  %s"
    bool operator==(const EmployeeEntry &) const = default;
};
// Every active user ("STATUS" 1) of a users dataset ("ID", "NAME", "STATUS"), in table order.
std::vector<EmployeeEntry> EmployeeEntries(const IMemDataSetPtr &users);

// Finalize is allowed when the till and the employee fields are valid: an empty till only
// without MustDrawer, no employee only without MustEmployee.
bool FinalizeAllowed(const std::string &till, bool employeeChosen, bool mustDrawer, bool mustEmployee);

} // namespace counting
