// Countings per second as the tills see them: whole till processes (tests/hardening's
// hardening_worker: start, attach, FinalizeCounting COUNT times, exit), timed from the first start
// to the last exit.
//   BM_ServerTills/8/1000/1   eight tills at once on a Firebird server on loopback, with a ninth
//                             process reading the history (GetCountings) in a loop all along
//   BM_ServerTills/1/1000/0   one till alone on the same server
//   BM_EmbeddedTill/1000      one till on a local file, the engine inside the process
// The database is created before the clock starts. A till or reading that fails, or a database
// that ends up with other than tills x COUNT countings, stops the benchmark with an error.
#include "data/Database.h"
#include "dataset/MemDataSet.h"

#include "../../tests/support/ChildProcess.h"
#include "../../tests/support/FirebirdServer.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server's root before the client library's first use; the tills inherit it.
testsupport::FirebirdServerRoot g_root;

testsupport::FirebirdServer *Server()
{
    static std::unique_ptr<testsupport::FirebirdServer> server =
        testsupport::FirebirdServerInstalled() ? std::make_unique<testsupport::FirebirdServer>(g_root) : nullptr;
    return server.get();
}

// Runs `tills` writers (and a reader when asked) at once; the failure of any, or "".
std::string RunTills(const std::string &database, int tills, int count, bool reader, const std::string &stopFile)
{
    testsupport::ProcessResult reading;
    std::thread readerThread;
    if (reader)
        readerThread = std::thread([&] {
            reading = testsupport::RunProcess(
                {TW_HARDENING_WORKER, "read", database, stopFile, std::to_string(tills * count)});
        });
    std::vector<testsupport::ProcessResult> results(tills);
    std::vector<std::thread> threads;
    for (int w = 0; w < tills; ++w)
        threads.emplace_back([&, w] {
            results[w] = testsupport::RunProcess(
                {TW_HARDENING_WORKER, "write", database, std::to_string(w), std::to_string(count)});
        });
    for (std::thread &t : threads)
        t.join();
    if (reader) {
        std::ofstream(stopFile) << "done\n";
        readerThread.join();
        if (reading.ExitCode != 0)
            return "the history reader failed: " + reading.Err;
    }
    for (const testsupport::ProcessResult &r : results)
        if (r.ExitCode != 0)
            return "a till failed: " + r.Err;
    return {};
}

std::string CheckCount(const std::string &database, int expected)
{
    TdmDatabase db(TDatabaseOptions{database});
    const int rows = db.GetCountings()->RecordCount();
    return rows == expected ? std::string()
                            : std::to_string(rows) + " countings stored, not " + std::to_string(expected);
}

void BM_ServerTills(benchmark::State &state)
{
    const int tills = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const bool reader = state.range(2) != 0;
    testsupport::FirebirdServer *server = Server();
    if (!server) {
        state.SkipWithError("the Firebird server is not installed (firebird3.0-server)");
        return;
    }
    const testsupport::TempFolder dir("tw-bench-tills");
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string database = server->databaseName("tills" + std::to_string(tills) + "-" +
                                                          std::to_string(count) + "-" + std::to_string(run++) + ".fdb");
        TdmDatabase(TDatabaseOptions{database}).CreateDatabase();
        const std::string stopFile = dir.File("stop" + std::to_string(run));
        state.ResumeTiming();
        std::string failure = RunTills(database, tills, count, reader, stopFile);
        state.PauseTiming();
        if (failure.empty())
            failure = CheckCount(database, tills * count);
        state.ResumeTiming();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * tills * count);
}
BENCHMARK(BM_ServerTills)
    ->Args({8, 1000, 1})
    ->Args({1, 1000, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_EmbeddedTill(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const testsupport::TempFolder dir("tw-bench-embedded");
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string database = dir.File("msdata" + std::to_string(run++) + ".fdb");
        TdmDatabase(TDatabaseOptions{database}).CreateDatabase();
        state.ResumeTiming();
        std::string failure = RunTills(database, 1, count, false, {});
        state.PauseTiming();
        if (failure.empty())
            failure = CheckCount(database, count);
        state.ResumeTiming();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EmbeddedTill)->Arg(1000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
