// TMemDataSet beside the standard containers doing the same work: building 1,000,000 indexed
// records, finds, deleting half, sorting, streaming; and the heap bytes each needs per record.
#include "dataset/MemDataSet.h"
#include "dataset/DataSetStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <malloc.h>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Used as the number of records, as the key range 0..999,999, as the divisor in the per-record
// memory figure and as the modulus in nextKey.
constexpr int kRecords = 1000000;

// The row the standard containers hold: the same three values as the dataset's records.
struct Row {
    std::int32_t id;
    std::int32_t value;
    // Holds k*100, the same number the dataset stores in its Currency field.
    std::int64_t amount;
};

// Returns a permutation of 0..n-1 shuffled by a seeded mt19937, so the same seed always gives the
// same order. Seed 1 builds the containers and seed 2 orders the probes, so every probe is a key
// that is present.
std::vector<std::int32_t> shuffledKeys(int n, unsigned seed)
{
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

// Always indexes field 0 (ID) with the given kind. secondTree also adds a unique tree on field 1
// (Value); that index holds because Value is unique per key.
IMemDataSetPtr makeDataSet(TMemIndexKind kind, bool secondTree = false)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->AddField(mftInteger, "Value");
    ds->AddField(mftCurrency, "Amount");
    ds->AddIndex(0, kind);
    if (secondTree)
        ds->AddIndex(1, mikUniqueTree);
    return ds;
}

// Appends the records in the order of keys, so the dataset's record order is the shuffled order.
void fill(const IMemDataSetPtr &ds, const std::vector<std::int32_t> &keys)
{
    for (std::int32_t k : keys) {
        TMemRecord *r = ds->Append();
        r->SetInteger(0, k);
        // XOR is one-to-one, so distinct keys give distinct values. BM_FindChain relies on this
        // too, since XOR with the same constant gives the key back.
        r->SetInteger(1, k ^ 0x5555);
        // The product is computed in 64 bits and stored as a Currency value.
        r->SetCurrency(2, static_cast<std::int64_t>(k) * 100);
    }
}

// ---------------------------------------------------------------- building

void BM_Append_DataSetHash(benchmark::State &state)
{
    // The keys are shuffled once, outside the timed loop, and reused by each iteration.
    const auto keys = shuffledKeys(kRecords, 1);
    for (auto _ : state) {
        auto ds = makeDataSet(mikHash);
        fill(ds, keys);
        benchmark::DoNotOptimize(ds->RecordCount());
        // Tearing the dataset down is left out of the timing, so only building is measured.
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
// Each iteration builds a million records, so three iterations are enough.
BENCHMARK(BM_Append_DataSetHash)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Append_StdUnorderedMap(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    for (auto _ : state) {
        std::unordered_map<std::int32_t, Row> map;
        for (std::int32_t k : keys)
            map.emplace(k, Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        // Assigning an empty map frees every node while timing is paused.
        map = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append_StdUnorderedMap)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Append_DataSetUniqueTree(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    for (auto _ : state) {
        auto ds = makeDataSet(mikUniqueTree);
        fill(ds, keys);
        benchmark::DoNotOptimize(ds->RecordCount());
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append_DataSetUniqueTree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Append_StdMap(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    for (auto _ : state) {
        std::map<std::int32_t, Row> map;
        for (std::int32_t k : keys)
            map.emplace(k, Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append_StdMap)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- finds

constexpr int kFinds = 1 << 16;

// The static dataset is built on the first call, before the timed loop starts, and is then shared
// by every later run of this benchmark.
void BM_Find_DataSetHash(benchmark::State &state)
{
    static auto ds = [] {
        auto d = makeDataSet(mikHash);
        fill(d, shuffledKeys(kRecords, 1));
        return d;
    }();
    // The probes are a full million-key permutation, but only the first kFinds of them are used,
    // in turn.
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ds->FindInteger(0, probes[i]));
        // Wraps after 65,536 probes, so the probe vector stays the same size for every run.
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Find_DataSetHash);

void BM_Find_StdUnorderedMap(benchmark::State &state)
{
    static auto map = [] {
        std::unordered_map<std::int32_t, Row> m;
        for (std::int32_t k : shuffledKeys(kRecords, 1))
            m.emplace(k, Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
        return m;
    }();
    // Same probes as the dataset finds, so both containers look up the same keys in the same
    // order.
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(probes[i]));
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Find_StdUnorderedMap);

void BM_Find_DataSetUniqueTree(benchmark::State &state)
{
    static auto ds = [] {
        auto d = makeDataSet(mikUniqueTree);
        fill(d, shuffledKeys(kRecords, 1));
        return d;
    }();
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ds->FindInteger(0, probes[i]));
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Find_DataSetUniqueTree);

void BM_Find_StdMap(benchmark::State &state)
{
    static auto map = [] {
        std::map<std::int32_t, Row> m;
        for (std::int32_t k : shuffledKeys(kRecords, 1))
            m.emplace(k, Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
        return m;
    }();
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(probes[i]));
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Find_StdMap);

// Like for like: the rows in a list (list order kept, as a dataset keeps it) with a hash index
// and a tree index holding iterators; a find reads the row's value through the index.
struct StdIndexedList {
    // The rows in insertion order; both maps below point into this list.
    std::list<Row> rows;
    // Hash index from ID to the row's list iterator.
    std::unordered_map<std::int32_t, std::list<Row>::iterator> byId;
    // Tree index from ID to the same list iterators.
    std::map<std::int32_t, std::list<Row>::iterator> byIdTree;
};

const StdIndexedList &stdIndexedList()
{
    // Built once on first use and shared by the FindValue and FindChain benchmarks that use the
    // standard containers.
    static const auto table = [] {
        auto t = std::make_unique<StdIndexedList>();
        for (std::int32_t k : shuffledKeys(kRecords, 1)) {
            t->rows.push_back(Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
            // std::prev(end) is the row that was just pushed. std::list iterators stay valid as
            // more rows are pushed, so the stored iterators remain usable.
            t->byId.emplace(k, std::prev(t->rows.end()));
            t->byIdTree.emplace(k, std::prev(t->rows.end()));
        }
        return t;
    }();
    return *table;
}

void BM_FindValue_DataSetHash(benchmark::State &state)
{
    static auto ds = [] {
        auto d = makeDataSet(mikHash);
        fill(d, shuffledKeys(kRecords, 1));
        return d;
    }();
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        // The find result is dereferenced without a check, which relies on every probe key being
        // present; the second load reads Value through the record.
        benchmark::DoNotOptimize(ds->FindInteger(0, probes[i])->GetInteger(1));
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindValue_DataSetHash);

void BM_FindValue_StdListWithHash(benchmark::State &state)
{
    const auto &t = stdIndexedList();
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        // Two hops, as in the dataset version: from the hash node to the list node, then to the
        // value.
        benchmark::DoNotOptimize(t.byId.find(probes[i])->second->value);
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindValue_StdListWithHash);

void BM_FindValue_DataSetUniqueTree(benchmark::State &state)
{
    static auto ds = [] {
        auto d = makeDataSet(mikUniqueTree);
        fill(d, shuffledKeys(kRecords, 1));
        return d;
    }();
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ds->FindInteger(0, probes[i])->GetInteger(1));
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindValue_DataSetUniqueTree);

void BM_FindValue_StdListWithMap(benchmark::State &state)
{
    const auto &t = stdIndexedList();
    const auto probes = shuffledKeys(kRecords, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.byIdTree.find(probes[i])->second->value);
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindValue_StdListWithMap);

// Finds one after another, each key taken from the value the previous find read: the time of a
// single lookup (its chain of memory loads) rather than of many overlapping ones. The step is a
// full-period generator over the keys 0..999,999, so the walk does not settle into the cache.
std::int32_t nextKey(std::int32_t value)
{
    // XOR undoes Fill's Value, giving back the key k, so the next key is (k*7921+12347) mod
    // 1,000,000. Starting at key 1 gives 7921+12347 = 20268.
    return static_cast<std::int32_t>(((value ^ 0x5555) * 7921LL + 12347) % kRecords);
}

void BM_FindChain_DataSetHash(benchmark::State &state)
{
    static auto ds = [] {
        auto d = makeDataSet(mikHash);
        fill(d, shuffledKeys(kRecords, 1));
        return d;
    }();
    // Key 1 is where the walk starts. Each key depends on the previous find's result, so the
    // lookups cannot overlap.
    std::int32_t key = 1;
    for (auto _ : state) {
        key = nextKey(ds->FindInteger(0, key)->GetInteger(1));
        benchmark::DoNotOptimize(key);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindChain_DataSetHash);

void BM_FindChain_StdListWithHash(benchmark::State &state)
{
    const auto &t = stdIndexedList();
    std::int32_t key = 1;
    for (auto _ : state) {
        key = nextKey(t.byId.find(key)->second->value);
        benchmark::DoNotOptimize(key);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindChain_StdListWithHash);

// Builds the string key. The dataset, the map and both probe sets all use this function, so probes
// match stored keys.
std::string codeOf(std::int32_t k) { return "CODE-" + std::to_string(k * 7919); }

void BM_FindString_DataSetHash(benchmark::State &state)
{
    static auto ds = [] {
        auto d = NewMemDataSet();
        d->AddField(mftAnsiString, "Code");
        d->AddField(mftInteger, "Value");
        d->AddIndex(0, mikHash);
        for (std::int32_t k : shuffledKeys(kRecords, 1)) {
            TMemRecord *r = d->Append();
            r->SetAnsiString(0, codeOf(k));
            r->SetInteger(1, k);
        }
        return d;
    }();
    std::vector<std::string> probes;
    // Unlike the integer probes, these come from a permutation of 0..65535 only, so they hit just
    // the first 65,536 keys in shuffled order.
    for (std::int32_t k : shuffledKeys(kFinds, 2))
        probes.push_back(codeOf(k));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ds->FindAnsiString(0, probes[i]));
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindString_DataSetHash);

void BM_FindString_StdUnorderedMap(benchmark::State &state)
{
    static auto map = [] {
        std::unordered_map<std::string, std::int32_t> m;
        for (std::int32_t k : shuffledKeys(kRecords, 1))
            m.emplace(codeOf(k), k);
        return m;
    }();
    std::vector<std::string> probes;
    for (std::int32_t k : shuffledKeys(kFinds, 2))
        probes.push_back(codeOf(k));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(probes[i]));
        i = (i + 1) % kFinds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindString_StdUnorderedMap);

// ---------------------------------------------------------------- deleting half

void BM_DeleteHalf_DataSetHashAndTree(benchmark::State &state)
{
    // The keys are built once. Each iteration rebuilds its table while timing is paused, so only
    // the deletes are timed.
    const auto keys = shuffledKeys(kRecords, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto ds = makeDataSet(mikHash, true);
        fill(ds, keys);
        state.ResumeTiming();
        TMemRecord *r = ds->First();
        while (r) {
            // Next is read before the delete, because r cannot be used once it is gone.
            TMemRecord *next = r->Next();
            delete r;
            // Skips one record after each delete, so the first, third, fifth and later records go:
            // 500,000 of the 1,000,000.
            r = next ? next->Next() : nullptr;
        }
        benchmark::DoNotOptimize(ds->RecordCount());
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
    // Counts only the deleted records, kRecords/2 per iteration.
    state.SetItemsProcessed(state.iterations() * kRecords / 2);
}
BENCHMARK(BM_DeleteHalf_DataSetHashAndTree)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same structure from standard parts: a list of rows with a hash and a tree index over it.
struct StdTable {
    std::list<Row> rows;
    std::unordered_map<std::int32_t, std::list<Row>::iterator> byId;
    std::map<std::int32_t, std::list<Row>::iterator> byValue;
    // Indexes each row by ID and by Value. Value is unique per key, so byValue never drops a row
    // as a duplicate.
    void add(std::int32_t k)
    {
        rows.push_back(Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
        auto it = std::prev(rows.end());
        byId.emplace(k, it);
        byValue.emplace(it->value, it);
    }
};

void BM_DeleteHalf_StdListHashAndMap(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<StdTable>();
        for (std::int32_t k : keys)
            table->add(k);
        state.ResumeTiming();
        auto it = table->rows.begin();
        while (it != table->rows.end()) {
            // Both index entries are erased while it still points at the row; after rows.erase the
            // iterator is invalid.
            table->byId.erase(it->id);
            table->byValue.erase(it->value);
            // erase returns the following row, and the increment steps over it, so every second
            // row survives, as in the dataset version.
            it = table->rows.erase(it);
            if (it != table->rows.end())
                ++it;
        }
        benchmark::DoNotOptimize(table->rows.size());
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords / 2);
}
BENCHMARK(BM_DeleteHalf_StdListHashAndMap)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- sorting

void BM_SortByField_DataSet(benchmark::State &state)
{
    // Seed 3 gives an order unrelated to the other benchmarks' keys.
    const auto keys = shuffledKeys(kRecords, 3);
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "Value");
    ds->AddField(mftCurrency, "Amount");
    for (std::int32_t k : keys) {
        TMemRecord *r = ds->Append();
        // Value is k%1000, so there are only 1,000 distinct values with about 1,000 records each;
        // the sort must place many ties.
        r->SetInteger(0, k % 1000);
        // The amounts are the keys themselves and so are unique, which lets the untimed sort by
        // this field restore the same order before every timed sort.
        r->SetCurrency(1, k);
    }
    for (auto _ : state) {
        state.PauseTiming();
        ds->SortByField(1); // back to a shuffled order by the second field
        state.ResumeTiming();
        ds->SortByField(0);
        benchmark::DoNotOptimize(ds->First());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SortByField_DataSet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortByField_StdStableSort(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 3);
    std::vector<Row> rows;
    for (std::int32_t k : keys)
        rows.push_back(Row{k, k % 1000, k});
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made with timing paused, so every timed sort starts from the same unsorted
        // rows.
        std::vector<Row> copy = rows;
        state.ResumeTiming();
        // stable_sort keeps rows with equal values in their input order.
        std::stable_sort(copy.begin(), copy.end(), [](const Row &a, const Row &b) { return a.value < b.value; });
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SortByField_StdStableSort)->Unit(benchmark::kMillisecond)->Iterations(3);

// The like-for-like standard container: a linked list whose nodes are scattered in memory.
void BM_SortByField_StdListSort(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 3);
    std::list<Row> rows;
    for (std::int32_t k : keys)
        rows.push_back(Row{k, k % 1000, k});
    for (auto _ : state) {
        state.PauseTiming();
        // The untimed sort by the unique amount gives the list the same starting order each
        // iteration. std::list::sort is stable.
        rows.sort([](const Row &a, const Row &b) { return a.amount < b.amount; });
        state.ResumeTiming();
        rows.sort([](const Row &a, const Row &b) { return a.value < b.value; });
        benchmark::DoNotOptimize(rows.front());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SortByField_StdListSort)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- streams (100,000 records)

IMemDataSetPtr streamSample()
{
    // 100,000 records over four field types: integer, string, double and currency.
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->AddField(mftAnsiString, "Name");
    ds->AddField(mftDouble, "Weight");
    ds->AddField(mftCurrency, "Value");
    for (int i = 0; i < 100000; ++i) {
        TMemRecord *r = ds->Append();
        r->SetInteger(0, i);
        r->SetAnsiString(1, "Denomination " + std::to_string(i));
        r->SetDouble(2, i * 0.25);
        r->SetCurrency(3, i * 100LL);
    }
    return ds;
}

void BM_StreamSave(benchmark::State &state)
{
    auto ds = streamSample();
    // Arg 1 passes a non-empty key and Arg 0 the empty one, so both paths of the stream code are
    // measured.
    const std::string key = state.range(0) ? "wuz" : "";
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = SaveDatasetToBytes(ds, key);
        // Byte throughput uses the size from the last iteration, which assumes every save of this
        // unchanged dataset is the same size.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StreamSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StreamLoad(benchmark::State &state)
{
    const std::string key = state.range(0) ? "wuz" : "";
    // Saved once, outside the timed loop, with the same key that the loads pass.
    const auto bytes = SaveDatasetToBytes(streamSample(), key);
    for (auto _ : state) {
        auto ds = LoadDatasetFromBytes(bytes, key);
        benchmark::DoNotOptimize(ds->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_StreamLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- memory per record

std::size_t heapInUse()
{
    // glibc: free memory is trimmed first, then uordblks, the bytes in allocated chunks, is read.
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// holder stays alive across the second reading, so the difference is the heap that the built
// structure holds, allocator overhead included. Build must return something with get(), such as a
// shared_ptr or unique_ptr.
template <class Build> void measure(benchmark::State &state, Build build)
{
    double perRecord = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto holder = build();
        // For example, a 48,000,000-byte rise gives 48 bytes per record.
        perRecord = static_cast<double>(heapInUse() - before) / kRecords;
        benchmark::DoNotOptimize(holder.get());
    }
    state.counters["bytes_per_record"] = perRecord;
}

void BM_Memory_DataSetHash(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    measure(state, [&] {
        auto ds = makeDataSet(mikHash);
        fill(ds, keys);
        return ds;
    });
}
// A single iteration is enough, since the figure is a size and not a time.
BENCHMARK(BM_Memory_DataSetHash)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Memory_StdListWithHash(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    measure(state, [&] {
        // The same list plus hash index as StdIndexedList, without the tree index, to match a
        // dataset with only a hash index.
        struct T {
            std::list<Row> rows;
            std::unordered_map<std::int32_t, std::list<Row>::iterator> byId;
        };
        auto t = std::make_unique<T>();
        for (std::int32_t k : keys) {
            t->rows.push_back(Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
            t->byId.emplace(k, std::prev(t->rows.end()));
        }
        return t;
    });
}
BENCHMARK(BM_Memory_StdListWithHash)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Memory_DataSetHashAndTree(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    measure(state, [&] {
        // Hash on ID plus unique tree on Value; its peer is StdTable, which has the same two
        // indexes.
        auto ds = makeDataSet(mikHash, true);
        fill(ds, keys);
        return ds;
    });
}
BENCHMARK(BM_Memory_DataSetHashAndTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Memory_StdListHashAndMap(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    measure(state, [&] {
        auto t = std::make_unique<StdTable>();
        for (std::int32_t k : keys)
            t->add(k);
        return t;
    });
}
BENCHMARK(BM_Memory_StdListHashAndMap)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Memory_StdUnorderedMapAlone(benchmark::State &state)
{
    const auto keys = shuffledKeys(kRecords, 1);
    measure(state, [&] {
        // A map with no separate row list, as the lower bound for a hash-indexed table.
        auto m = std::make_unique<std::unordered_map<std::int32_t, Row>>();
        for (std::int32_t k : keys)
            m->emplace(k, Row{k, k ^ 0x5555, static_cast<std::int64_t>(k) * 100});
        return m;
    });
}
BENCHMARK(BM_Memory_StdUnorderedMapAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
