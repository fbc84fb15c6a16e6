#include "counting/Finalize.h"

#include "counting/CountingTexts.h"
#include "dataset/MemDataSet.h"

namespace counting {

std::int32_t FinalizeCounting(TdmDatabase &database, const OpenCounting &counting, const std::string &company,
                              const TranslateFunction &translate)
{
    const std::string values = TdmDatabase::EncodeValues(BuildValuesDataSet(counting.Lines, translate));
    return database.AddCounting(counting.EmployeeID, values, counting.When, counting.Currency, counting.Till, company,
                                ComputeTotals(counting.Lines).Total);
}

std::vector<EmployeeEntry> EmployeeEntries(const IMemDataSetPtr &users)
{
    std::vector<EmployeeEntry> entries;
    if (!users)
        return entries;
    const int id = users->FieldByName("ID");
    const int name = users->FieldByName("NAME");
    const int status = users->FieldByName("STATUS");
    for (TMemRecord *user : users->Records())
        if (!user->IsNull(status) && user->GetInteger(status) == 1)
            entries.push_back(
                {user->GetInteger(id), EmployeeEntryText(user->GetInteger(id), user->GetAnsiString(name))});
    return entries;
}

bool FinalizeAllowed(const std::string &till, bool employeeChosen, bool mustDrawer, bool mustEmployee)
{
    return (!till.empty() || !mustDrawer) && (employeeChosen || !mustEmployee);
}

} // namespace counting
