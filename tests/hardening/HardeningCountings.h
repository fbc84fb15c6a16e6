// The countings the hardening tests and benchmarks finalise: each is made from its till text alone,
// so a stored row can be compared field by field with what was finalised, and a stored row that
// is missing, doubled or only partly there shows.
#pragma once

#include "CountingTestData.h"
#include "counting/Finalize.h"
#include "counting/SheetLayout.h"
#include "data/Database.h"
#include "dataset/MemDataSet.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace hardening {

inline constexpr const char *kCompany = "Bakker & Zn.";

// The counting finalised as step `step` under the till text `till` (at most 10 characters): scale
// items whose counts follow the step, a configured roll and a typed voucher line.
inline counting::OpenCounting StepCounting(int step, const std::string &till)
{
    using countingtest::Counting;
    counting::OpenCounting c;
    c.Result = Counting({{10, 0, 1 + step % 37},
                         {50, 0, (step * 7) % 41},
                         {200, 0, step % 9},
                         {1000, 1, 1 + step % 5},
                         {5000, 1, step % 3},
                         {50, 2, step % 4}});
    c.Lines = BuildSheetLines(c.Result,
                              countingtest::Denominations({{"EUR", 0, 50, 0, "", 1, 50},
                                                           {"EUR", 11, 0, 0, "Voucher " + std::to_string(step), 0, 0}}),
                              countingtest::Options(100));
    counting::LayOutSheet(c.Lines);
    for (TCountInfo &line : c.Lines)
        if (line.Caption.rfind("Voucher", 0) == 0)
            counting::EditAmount(line, std::to_string(step % 1000) + ".5" + std::to_string(step % 10) + "5");
    c.Currency = c.Result.Currency;
    c.When = 45000.25 + step / 1440.0;
    c.Till = till;
    return c;
}

// Finalises the counting of `step` as the tills do; returns the new ID.
inline std::int32_t FinalizeStep(TdmDatabase &db, int step, const std::string &till)
{
    return counting::FinalizeCounting(db, StepCounting(step, till), kCompany, countingtest::Translate);
}

using ValuesRow = countingtest::Row;
using countingtest::RowsOf;

// Why the stored counting is not exactly the counting of `step` under `till`; empty when it is.
// Looks at the stored bytes themselves (decoded with the module's decoder), the total line, the
// TOTALVALUE column and every other column.
inline std::string StoredProblem(const TStoredCounting &stored, int step, const std::string &till)
{
    const std::string at = "counting " + std::to_string(stored.ID) + " (step " + std::to_string(step) + "): ";
    IMemDataSetPtr values;
    try {
        values = TdmDatabase::DecodeValues(stored.ValuesBytes);
    } catch (const std::exception &e) {
        return at + "VALUES does not decode: " + e.what();
    }
    const counting::OpenCounting expected = StepCounting(step, till);
    const std::vector<ValuesRow> rows = RowsOf(values);
    if (rows != RowsOf(counting::BuildValuesDataSet(expected.Lines, countingtest::Translate)))
        return at + "VALUES holds " + std::to_string(rows.size()) + " rows other than those finalised";
    const std::int64_t total = counting::ComputeTotals(expected.Lines).Total;
    if (rows.empty() || rows.back().Type != counting::ValuesTotal || rows.back().Total != total)
        return at + "the total line is not the sheet's total";
    if (!stored.TotalValue || *stored.TotalValue != TdmDatabase::TotalToHundredths(rows.back().Total))
        return at + "TOTALVALUE " + (stored.TotalValue ? std::to_string(*stored.TotalValue) : "null") +
               " does not match the total line " + std::to_string(rows.back().Total);
    if (stored.CashDrawer != till || stored.Currency != expected.Currency || stored.CompanyName != kCompany ||
        stored.UserID != -1 || std::fabs(stored.When - expected.When) > 1.0 / 86400)
        return at + "till, currency, company, employee or time differ";
    return {};
}

} // namespace hardening
