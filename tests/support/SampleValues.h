// Values datasets of countings for the benchmarks that store countings or make their reports.
#pragma once

#include "data/Database.h"
#include "dataset/MemDataSet.h"

#include <cstdint>
#include <string>

namespace testsupport {

// Appends the total line the program adds below a counting (kind 5).
inline void AppendTotalLine(const IMemDataSetPtr &values, std::int64_t total)
{
    TMemRecord *r = values->Append();
    r->SetInteger(0, 5);
    r->SetAnsiString(1, "Total");
    r->SetInteger(2, 0);
    r->SetCurrency(3, total);
}

// The twelve euro coins and notes, 1 cent to 50 euro, with 10 to 21 pieces.
inline IMemDataSetPtr EuroValues()
{
    IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
    const char *names[] = {"1 cent", "2 cent", "5 cent", "10 cent", "20 cent", "50 cent",
                           "1 euro", "2 euro", "5 euro", "10 euro", "20 euro", "50 euro"};
    for (int i = 0; i < 12; ++i) {
        TMemRecord *r = v->Append();
        r->SetInteger(0, i < 8 ? 0 : 1);
        r->SetAnsiString(1, names[i]);
        r->SetInteger(2, 10 + i);
        r->SetCurrency(3, (10 + i) * 10000LL);
    }
    return v;
}

// `lines` lines spread over the four kinds of the sheet, line i named lineText(i) and worth
// i x 12.3456, then their total line.
template <class LineText> IMemDataSetPtr NumberedValues(int lines, LineText lineText)
{
    IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
    std::int64_t total = 0;
    for (int i = 1; i <= lines; ++i) {
        TMemRecord *r = v->Append();
        r->SetInteger(0, (i - 1) * 4 / lines);
        r->SetAnsiString(1, lineText(i));
        r->SetInteger(2, i * 3);
        r->SetCurrency(3, std::int64_t(i) * 123456);
        total += std::int64_t(i) * 123456;
    }
    AppendTotalLine(v, total);
    return v;
}

} // namespace testsupport
