/*
 * Turns an open counting into a stored one and supplies the rules for the employee choice and the
 * finalize button. FinalizeCounting checks the sheet with CountingFault before anything reaches
 * the database. It then encodes the values dataset, including the expected amount when one was
 * typed, and hands it to AddCounting together with the grand total. The other functions only read
 * their arguments, except PreselectLastChoice, which writes the till and employee into the
 * counting.
 */
#include "counting/Finalize.h"

#include "counting/CountingTexts.h"
#include "dataset/MemDataSet.h"

#include <algorithm>

namespace counting {

ESheetFault::ESheetFault(const SheetFault &fault)
    : ECountingError(std::string("The counting has an entry that cannot be stored (") + SheetFaultKey(fault) +
                     (fault.Line >= 0 ? ", line " + std::to_string(fault.Line + 1) : std::string()) + ")"),
      Fault(fault)
{}

std::int32_t FinalizeCounting(TdmDatabase &database, const OpenCounting &counting, const std::string &company,
                              const TranslateFunction &translate, std::string_view decimalSeparator)
{
    // This check comes first, so a refused sheet never reaches the database.
    if (const std::optional<SheetFault> fault = CountingFault(counting, decimalSeparator))
        throw ESheetFault(*fault);
    // ExpectedAmount gives nullopt when the expected text is empty; a faulty expected text was
    // already refused above.
    const std::string values = TdmDatabase::EncodeValues(
        BuildValuesDataSet(counting.Lines, translate, ExpectedAmount(counting, decimalSeparator)));
    return database.AddCounting(counting.EmployeeID, values, counting.When, counting.Currency, counting.Till, company,
                                ComputeTotals(counting.Lines).Total);
}

std::vector<EmployeeEntry> EmployeeEntries(const IMemDataSetPtr &users)
{
    std::vector<EmployeeEntry> entries;
    // A null dataset gives an empty list rather than an error.
    if (!users)
        return entries;
    const int id = users->FieldByName("ID");
    const int name = users->FieldByName("NAME");
    const int status = users->FieldByName("STATUS");
    // Users whose STATUS is null, or any value other than 1, are left out.
    for (TMemRecord *user : users->Records())
        if (!user->IsNull(status) && user->GetInteger(status) == 1)
            entries.push_back(
                {user->GetInteger(id), EmployeeEntryText(user->GetInteger(id), user->GetAnsiString(name))});
    return entries;
}

void PreselectLastChoice(OpenCounting &counting, const std::string &till, std::int32_t employeeId,
                         const std::vector<std::int32_t> &activeEmployeeIds)
{
    counting.Till = till;
    const bool active =
        std::find(activeEmployeeIds.begin(), activeEmployeeIds.end(), employeeId) != activeEmployeeIds.end();
    // An ID that is not in the list, including one that was already -1, leaves no employee chosen.
    counting.EmployeeID = active ? employeeId : -1;
}

bool FinalizeAllowed(const std::string &till, bool employeeChosen, bool mustDrawer, bool mustEmployee)
{
    return (!till.empty() || !mustDrawer) && (employeeChosen || !mustEmployee);
}

} // namespace counting
