// Small reference tables built in memory, in the shape of the dataset files: a denominations
// table, a currencies table and an official-weights table.
#pragma once

#include "data/Denominations.h"
#include "dataset/MemDataSet.h"

#include <cstdint>
#include <string>
#include <utility>

namespace settingstest {

// One denominations record, in the field order of NewDenominations. Every field after value
// defaults to zero or empty, except groupCount, whose default of -1 makes AddDenomination leave
// GroupCount null.
struct DenomRow {
    DenomRow(std::string currency_, std::int32_t type_, std::int32_t value_, std::int32_t weight_ = 0,
             std::int32_t status_ = 0, std::string displayName_ = {}, std::int32_t groupType_ = 0,
             std::int32_t groupCount_ = -1)
        : currency(std::move(currency_)), type(type_), value(value_), weight(weight_), status(status_),
          displayName(std::move(displayName_)), groupType(groupType_), groupCount(groupCount_)
    {}
    std::string currency;
    std::int32_t type;
    std::int32_t value;
    std::int32_t weight;
    std::int32_t status;
    std::string displayName;
    std::int32_t groupType;
    std::int32_t groupCount; // -1: null
};

// GroupCount is the only optional field, so a row can leave it null, while a written 0 stays a
// real 0.
inline IMemDataSetPtr NewDenominations()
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
    return ds;
}

// Fields are written through the df constants rather than by name, so those constants have to line
// up with the AddField order in NewDenominations. The record is returned so a test can keep
// editing it.
inline TMemRecord *AddDenomination(const IMemDataSetPtr &ds, const DenomRow &row)
{
    TMemRecord *r = ds->Append();
    r->SetAnsiString(dfCurrency, row.currency);
    r->SetInteger(dfType, row.type);
    r->SetInteger(dfValue, row.value);
    r->SetInteger(dfWeight, row.weight);
    r->SetInteger(dfStatus, row.status);
    r->SetAnsiString(dfDisplayName, row.displayName);
    r->SetInteger(dfGroupType, row.groupType);
    // Any negative count leaves the field unset, not only -1.
    if (row.groupCount >= 0)
        r->SetInteger(dfGroupCount, row.groupCount);
    return r;
}

inline IMemDataSetPtr NewCurrencies()
{
    IMemDataSetPtr ds = NewMemDataSet();
    ds->AddField(mftAnsiString, "Name");
    ds->AddField(mftAnsiString, "FullName");
    ds->AddField(mftAnsiString, "Country");
    return ds;
}

inline void AddCurrency(const IMemDataSetPtr &ds, const std::string &code, const std::string &name,
                        const std::string &country)
{
    TMemRecord *r = ds->Append();
    // Positions 0 to 2 follow the NewCurrencies order: code, full name, country.
    r->SetAnsiString(0, code);
    r->SetAnsiString(1, name);
    r->SetAnsiString(2, country);
}

// Several rows may share currency, type and value. The filter and scale tests treat each such row
// as a separate published weight of the same denomination.
inline IMemDataSetPtr NewOfficial()
{
    IMemDataSetPtr ds = NewMemDataSet();
    ds->AddField(mftAnsiString, "Currency");
    ds->AddField(mftInteger, "Type");
    ds->AddField(mftInteger, "Value");
    ds->AddField(mftInteger, "Weight");
    return ds;
}

inline void AddOfficial(const IMemDataSetPtr &ds, const std::string &currency, std::int32_t type, std::int32_t value,
                        std::int32_t weight)
{
    TMemRecord *r = ds->Append();
    r->SetAnsiString(ofCurrency, currency);
    r->SetInteger(ofType, type);
    r->SetInteger(ofValue, value);
    r->SetInteger(ofWeight, weight);
}

} // namespace settingstest
