// Small builders of the counting tests: a scale counting and a denominations table.
#pragma once

#include "counting/CountSheet.h"
#include "data/Denominations.h"
#include "dataset/MemDataSet.h"

#include <string>
#include <vector>

namespace countingtest {

struct ScaleItem {
    std::int32_t Value = 0; // hundredths
    std::uint8_t Flags = 0;
    std::int32_t Count = 0;
    std::uint8_t Variant = 0;
};

inline TBrenmarkResult Counting(const std::vector<ScaleItem> &items, const std::string &currency = "EUR")
{
    TBrenmarkResult r;
    r.Currency = currency;
    for (std::size_t k = 0; k < items.size(); ++k) {
        r.Value[k + 1] = items[k].Value;
        r.Flags[k + 1] = items[k].Flags;
        r.Count[k + 1] = items[k].Count;
        r.Variant[k + 1] = items[k].Variant;
    }
    return r;
}

struct DenominationRow {
    std::string Currency = "EUR";
    std::int32_t Type = 0;
    std::int32_t Value = 0;
    std::int32_t Status = 0;
    std::string Name;
    std::int32_t GroupType = 0;
    std::int32_t GroupCount = 0;
};

// The table-0 shape: currency, "Type", "Value", "Weight", "Status", "DisplayName", "GroupType",
// "GroupCount" (optional, null without a group).
inline IMemDataSetPtr Denominations(const std::vector<DenominationRow> &rows)
{
    IMemDataSetPtr ds = NewMemDataSet();
    ds->AddField(mftAnsiString, "Currency");
    ds->AddField(mftInteger, "Type");
    ds->AddField(mftInteger, "Value");
    ds->AddField(mftInteger, "Weight");
    ds->AddField(mftInteger, "Status");
    ds->AddField(mftAnsiString, "DisplayName");
    ds->AddField(mftInteger, "GroupType");
    ds->AddField(mftInteger, "GroupCount", mffOptional);
    for (const DenominationRow &row : rows) {
        TMemRecord *r = ds->Append();
        r->SetAnsiString(dfCurrency, row.Currency);
        r->SetInteger(dfType, row.Type);
        r->SetInteger(dfValue, row.Value);
        r->SetInteger(dfWeight, 0);
        r->SetInteger(dfStatus, row.Status);
        r->SetAnsiString(dfDisplayName, row.Name);
        r->SetInteger(dfGroupType, row.GroupType);
        if (row.GroupType > 0)
            r->SetInteger(dfGroupCount, row.GroupCount);
    }
    return ds;
}

inline std::string Translate(std::string_view key)
{
    if (key == "GroupRoll")
        return "Roll";
    if (key == "GroupBag")
        return "Bag";
    if (key == "InitialCash")
        return "Initial cash";
    return "<" + std::string(key) + ">";
}

inline counting::SheetOptions Options(std::int32_t initialDrawer = 0, std::int32_t device = 1)
{
    counting::SheetOptions o;
    o.InitialDrawer = initialDrawer;
    o.Device = device;
    o.Translate = Translate;
    return o;
}

inline std::vector<std::string> Captions(const TCountInfos &lines)
{
    std::vector<std::string> out;
    for (const TCountInfo &l : lines)
        out.push_back(l.Caption);
    return out;
}

// One line of a stored counting's values, for comparing whole countings.
struct Row {
    std::int32_t Type;
    std::string Name;
    std::int32_t Count;
    std::int64_t Total;
    bool operator==(const Row &) const = default;
};

inline std::vector<Row> RowsOf(const IMemDataSetPtr &values)
{
    std::vector<Row> rows;
    for (TMemRecord *r : values->Records())
        rows.push_back(
            {r->GetInteger("Type"), r->GetAnsiString("Name"), r->GetInteger("Count"), r->GetCurrency("Total")});
    return rows;
}

} // namespace countingtest
