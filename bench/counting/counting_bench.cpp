// The cash sheet of a full scale counting (63 items: coins, notes and packages, with a configured
// denomination table of the same size): building the lines and laying them out, which is what the
// counting screen does before its first paint; and one Finalize (values dataset, stream format,
// AddCounting with its commit) on the embedded database. The stored values column holds 2048 bytes,
// so the Finalize sheet keeps its captions short.
#include "TempFolder.h"
#include "counting/Finalize.h"
#include "counting/SheetLayout.h"
#include "dataset/MemDataSet.h"
#include "data/Denominations.h"

#include <benchmark/benchmark.h>

namespace {

TBrenmarkResult FullCounting()
{
    TBrenmarkResult r;
    r.Currency = "EUR";
    for (int i = 1; i <= kestrel::MaxItems; ++i) {
        r.Value[i] = 5 * i;
        r.Flags[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 2 : i % 2);
        r.Count[i] = 100 + i;
        r.Variant[i] = 0;
    }
    return r;
}

IMemDataSetPtr FullTable()
{
    IMemDataSetPtr ds = NewMemDataSet();
    for (const char *name : {"Currency", "Type", "Value", "Weight", "Status", "DisplayName", "GroupType"})
        ds->AddField(std::string(name) == "Currency" || std::string(name) == "DisplayName" ? mftAnsiString : mftInteger,
                     name);
    ds->AddField(mftInteger, "GroupCount", mffOptional);
    for (int i = 1; i <= kestrel::MaxItems; ++i) {
        TMemRecord *r = ds->Append();
        r->SetAnsiString(dfCurrency, "EUR");
        r->SetInteger(dfType, i % 2);
        r->SetInteger(dfValue, 5 * i);
        r->SetInteger(dfWeight, 0);
        r->SetInteger(dfStatus, i % 3 == 1 ? 2 : 0);
        r->SetAnsiString(dfDisplayName, i % 5 == 0 ? "Named" : "");
        r->SetInteger(dfGroupType, i % 8 == 0 ? 1 + i % 3 : 0);
        if (i % 8 == 0)
            r->SetInteger(dfGroupCount, 25);
    }
    return ds;
}

void BM_BuildAndLayOutFullSheet(benchmark::State &state)
{
    const TBrenmarkResult result = FullCounting();
    const IMemDataSetPtr table = FullTable();
    counting::SheetOptions options;
    options.InitialDrawer = 100;
    std::size_t items = 0;
    for (auto _ : state) {
        TCountInfos lines = counting::BuildSheetLines(result, table, options);
        counting::SheetLayout layout = counting::LayOutSheet(lines);
        items = layout.Items.size();
        benchmark::DoNotOptimize(counting::ComputeTotals(lines));
    }
    state.counters["controls"] = static_cast<double>(items);
}
BENCHMARK(BM_BuildAndLayOutFullSheet)->Unit(benchmark::kMicrosecond);

void BM_Finalize(benchmark::State &state)
{
    testsupport::TempFolder dir("tallywise-bench");
    TdmDatabase db(TDatabaseOptions{dir.File("msdata.fdb")});
    db.EnsureConnected();
    counting::OpenCounting c;
    c.Result = FullCounting();
    c.Lines = counting::BuildSheetLines(c.Result, FullTable(), {});
    counting::LayOutSheet(c.Lines);
    c.Currency = "EUR";
    c.When = 46368.5;
    c.Till = "1";
    for (auto _ : state)
        benchmark::DoNotOptimize(counting::FinalizeCounting(db, c, "Bench"));
}
BENCHMARK(BM_Finalize)->Unit(benchmark::kMillisecond);

} // namespace
