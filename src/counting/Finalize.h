// Storing an open counting, and the two rules around it: which employees can be chosen and when
// the counting may be finalised.
#pragma once

#include "counting/CountSheet.h"
#include "counting/CountingError.h"
#include "counting/SheetEntries.h"
#include "data/Database.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace counting {

// A counting with an entry that is not taken as shown (SheetEntries.h) is never stored.
class ESheetFault : public ECountingError {
public:
    explicit ESheetFault(const SheetFault &fault);
    const SheetFault Fault;
};

// Stores the counting: the values dataset under the stored-values key, with the employee (-1 for
// none), the date and time it was opened, the currency, the till, the company and the grand
// total. Returns the new counting ID. A sheet with a fault is refused with ESheetFault before the
// database is asked. Errors of the database pass on untouched, and nothing of the counting is
// changed, so it stays open with everything typed.
std::int32_t FinalizeCounting(TdmDatabase &database, const OpenCounting &counting, const std::string &company,
                              const TranslateFunction &translate = {}, std::string_view decimalSeparator = ".");

struct EmployeeEntry {
    std::int32_t ID = 0;
    std::string Text; // "%.4d  %s"
    bool operator==(const EmployeeEntry &) const = default;
};
// Every active user ("STATUS" 1) of a users dataset ("ID", "NAME", "STATUS"), in table order.
std::vector<EmployeeEntry> EmployeeEntries(const IMemDataSetPtr &users);

// The till and employee of the last counting, offered for a new one: the till as it was, the employee
// only while still among the active ones (else none).
void PreselectLastChoice(OpenCounting &counting, const std::string &till, std::int32_t employeeId,
                         const std::vector<std::int32_t> &activeEmployeeIds);

// Finalize is allowed when the till and the employee fields are valid: an empty till only
// without MustDrawer, no employee only without MustEmployee.
bool FinalizeAllowed(const std::string &till, bool employeeChosen, bool mustDrawer, bool mustEmployee);

} // namespace counting
