// AddCounting throughput on the embedded engine, and GetCountings of 100,000 stored countings into a
// TMemDataSet (time, heap held by the result, peak resident memory).
#include "data/FirebirdClient.h"
#include "data/Database.h"
#include "dataset/MemDataSet.h"
#include "platform/ProcessStats.h"

#include "../../tests/support/SampleValues.h"
#include "../../tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <malloc.h>

namespace {

// Encodes the sample values with the module's own encoder. Each call builds a new string, so
// callers take it once, before their timed loops.
std::string sampleValues() { return TdmDatabase::EncodeValues(testsupport::EuroValues()); }

void BM_AddCounting(benchmark::State &state)
{
    // The database below lives in an inner scope that ends first, so it is closed before this
    // folder object goes out of scope.
    const testsupport::TempFolder folder("tw-bench");
    const std::string dir = folder.Path().string();
    {
        TdmDatabase db(TDatabaseOptions{dir + "/msdata.fdb"});
        db.EnsureConnected();
        // Encoded once, outside the loop, so only AddCounting is timed.
        const std::string values = sampleValues();
        for (auto _ : state)
            benchmark::DoNotOptimize(db.AddCounting(-1, values, 46000.5, "EUR", "Till 1", "Bakker", 1234500));
        state.SetItemsProcessed(state.iterations());
    }
}
// Reports wall-clock time, which includes time spent waiting on the database engine and not only
// this thread's CPU time.
BENCHMARK(BM_AddCounting)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fills the table in one transaction through the same procedure the module calls.
void fill(const std::string &path, int count)
{
    {
        // This connection opens and closes in its own scope before the raw client connection below
        // opens the same file, so the two never hold it at once.
        TdmDatabase db(TDatabaseOptions{path});
        db.EnsureConnected();
    }
    fb::Connection c;
    c.setDatabaseName(path);
    c.setUser("sysdba");
    c.setConnected(true);
    fb::Transaction tr(c);
    fb::Statement s(c, tr);
    // Prepared once, then bound and executed count times inside the single transaction tr, which
    // is committed after the last row.
    s.setSql("select ID from ADDCOUNTING( ?, ?, ?, ?, ?, ?, ? )");
    s.prepare();
    const std::string values = sampleValues();
    for (int i = 0; i < count; ++i) {
        s.bindInteger(0, -1);
        // The timestamp rises by 0.001 per row; for example, row 1500 gets 46001.5.
        s.bindDateTime(1, 46000 + i / 1000.0);
        s.bindString(2, values);
        s.bindString(3, "EUR");
        // Cycles through ten till names, Till 0 to Till 9.
        s.bindString(4, "Till " + std::to_string(i % 10));
        s.bindString(5, "Bakker & Zn.");
        s.bindInt64(6, i);
        s.open();
        s.close();
    }
    tr.commit();
}

void BM_GetCountings(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const testsupport::TempFolder folder("tw-bench");
    const std::string dir = folder.Path().string();
    // The table is filled before timing starts; count comes from the benchmark argument.
    fill(dir + "/msdata.fdb", count);
    {
        TdmDatabase db(TDatabaseOptions{dir + "/msdata.fdb"});
        db.EnsureConnected();
        std::size_t heldBytes = 0;
        for (auto _ : state) {
            // glibc's uordblks is the number of bytes in allocated chunks, so the difference is
            // the heap that the returned dataset holds while it is still alive.
            std::size_t before = mallinfo2().uordblks;
            IMemDataSetPtr countings = db.GetCountings();
            heldBytes = mallinfo2().uordblks - before;
            if (countings->RecordCount() != count)
                state.SkipWithError("wrong number of countings");
            benchmark::DoNotOptimize(countings);
        }
        state.counters["dataset_MB"] = static_cast<double>(heldBytes) / 1e6;
        state.counters["peak_rss_MB"] = static_cast<double>(platform::PeakResidentBytes()) / (1024.0 * 1024.0);
        state.SetItemsProcessed(state.iterations() * count);
    }
}
// Runs three iterations, each fetching every stored row.
BENCHMARK(BM_GetCountings)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
