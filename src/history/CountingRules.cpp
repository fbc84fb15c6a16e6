/*
 * Turns the users table and stored values into the texts of the history screen. EmployeeNames
 * reads ID and NAME once into a map, so each counting's employee text is a single lookup.
 * EmployeeChoices builds the filter entries from the same table; the other functions are
 * independent helpers.
 */
#include "history/CountingRules.h"

#include "dataset/Amount.h"

#include <cstdio>

namespace history {

namespace {

// Formats one ID with a printf pattern, e.g. "%4.4d " of 7 gives "0007 ".
std::string Padded(const char *format, std::int32_t id)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, format, static_cast<int>(id));
    return buffer;
}

} // namespace

EmployeeNames::EmployeeNames(const IMemDataSetPtr &users, std::string anonymousText, std::string unknownText)
    : m_anonymous(std::move(anonymousText)), m_unknown(std::move(unknownText))
{
    // A missing table or column leaves the map empty, so every ID but AnonymousUser gets the
    // unknown text.
    if (!users)
        return;
    const int id = users->FieldIndex("ID");
    const int name = users->FieldIndex("NAME");
    if (id < 0 || name < 0)
        return;
    // Rows with a null ID are skipped; for a duplicate ID emplace keeps the first name; a null
    // NAME becomes "".
    for (TMemRecord *r = users->First(); r; r = r->Next())
        if (!r->IsNull(id))
            m_names.emplace(r->GetInteger(id), r->IsNull(name) ? std::string() : r->GetAnsiString(name));
}

std::string EmployeeNames::Text(std::int32_t userId) const
{
    // Checked before the map, so a users row with ID -1 never replaces the anonymous text.
    if (userId == AnonymousUser)
        return m_anonymous;
    const auto it = m_names.find(userId);
    if (it == m_names.end())
        return m_unknown;
    return Padded("%4.4d ", userId) + it->second;
}

std::vector<EmployeeChoice> EmployeeChoices(const IMemDataSetPtr &users)
{
    std::vector<EmployeeChoice> choices;
    if (!users)
        return choices;
    const int id = users->FieldIndex("ID");
    const int name = users->FieldIndex("NAME");
    const int status = users->FieldIndex("STATUS");
    if (id < 0 || name < 0 || status < 0)
        return choices;
    for (TMemRecord *r = users->First(); r; r = r->Next()) {
        if (r->IsNull(id) || r->IsNull(status))
            continue;
        const std::int32_t s = r->GetInteger(status);
        if (s != 0 && s != 1)
            continue;
        const std::int32_t userId = r->GetInteger(id);
        choices.push_back(
            {userId, Padded("%.4d  ", userId) + (r->IsNull(name) ? std::string() : r->GetAnsiString(name))});
    }
    return choices;
}

std::string TotalText(std::int64_t hundredths, const std::string &decimalSeparator)
{
    std::string text = amount::Format(hundredths, 2);
    const std::size_t dot = text.find('.');
    // Only the first '.' of the formatted amount is replaced.
    if (dot != std::string::npos)
        text.replace(dot, 1, decimalSeparator);
    return text;
}

TMemRecord *FindByID(const IMemDataSetPtr &table, int field, std::int32_t id)
{
    if (!table || field < 0)
        return nullptr;
    // Returns the first match in table order; rows whose field is null never match.
    for (TMemRecord *r = table->First(); r; r = r->Next())
        if (!r->IsNull(field) && r->GetInteger(field) == id)
            return r;
    return nullptr;
}

std::string ReportFileName(std::int32_t countingId, const std::string &employeeText)
{
    // ID 42 and "0007 A/B" give "0042 0007 A_B.pdf".
    std::string name = Padded("%4.4d ", countingId) + employeeText + ".pdf";
    for (char &c : name)
        if (c == '/')
            c = '_';
    return name;
}

} // namespace history
