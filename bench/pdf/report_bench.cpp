// Time per counting report: a typical counting (about 20 lines) and a long one (300 lines),
// from the stored counting to the finished PDF bytes, with the real fonts and printer.
#include "platform/LocaleFormat.h"
#include "data/CountingReport.h"
#include "dataset/MemDataSet.h"

#include "../../tests/support/SampleValues.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

TStoredCounting counting(int lines)
{
    TStoredCounting c;
    c.ID = 1207;
    c.UserID = 4;
    c.UserName = "Marieke de Vries";
    c.When = 46368.5;
    c.Currency = "EUR";
    c.CashDrawer = "Till 2";
    c.CompanyName = "Bakery Jansen & Sons";
    c.Values = testsupport::NumberedValues(lines, [](int i) { return "Denomination " + std::to_string(i); });
    return c;
}

void BM_CountingReport(benchmark::State &state)
{
    const TStoredCounting c = counting(int(state.range(0)));
    static platform::LocaleFormat locale("en_US");
    TCountingReportOptions options;
    options.Locale = &locale;
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::string> csv;
        auto builder = BuildCountingReport(c, &csv, options);
        std::ostringstream out;
        builder->SaveToStream(&out);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pdf_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_CountingReport)->Arg(20)->Arg(300)->Unit(benchmark::kMillisecond);
