#include "crypto/SHA1.h"
#include "shell/Translations.h"
#include "shell/locales/Locales.h"

#include "../../tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A translation file of the program's size: three languages of `keys` keys each, in a folder of
// its own that lives as long as the benchmarks.
std::string MakeLangFile(int keys)
{
    static const testsupport::TempFolder folder("tallywise-bench");
    const std::string path = folder.File("sample" + std::to_string(keys) + ".lang");
    std::ofstream out(path);
    for (const char *section : {"enUS", "nlNL", "deDE"}) {
        out << "[" << section << "]\n";
        for (int i = 0; i < keys; ++i)
            out << "TfraSample" << i % 40 << ".Key" << i << "=Text number " << i << " in " << section << "\n";
    }
    return path;
}

void BM_TranslateIn(benchmark::State &state)
{
    const std::string path = MakeLangFile(static_cast<int>(state.range(0)));
    TTranslations table(TTranslations::TOptions{path, std::string("deDE"), false});
    int i = 0;
    for (auto _ : state) {
        const int k = i++ % static_cast<int>(state.range(0));
        benchmark::DoNotOptimize(table.TranslateIn("TfraSample" + std::to_string(k % 40), "KEY" + std::to_string(k)));
    }
}
BENCHMARK(BM_TranslateIn)->Arg(100)->Arg(2000);

void BM_LoadTable(benchmark::State &state)
{
    const std::string path = MakeLangFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TTranslations table(TTranslations::TOptions{path, std::string("nlNL"), false});
        benchmark::DoNotOptimize(table.Language());
    }
}
BENCHMARK(BM_LoadTable)->Arg(2000);

void BM_SHA1(benchmark::State &state)
{
    const std::string data(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(TSHA1::Hash(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SHA1)->Arg(64)->Arg(1 << 20);

// The locale list as start-up builds it (every installed locale with its names); 1: with the
// formats of the user's locale read as the first screen reads them; 2: with the formats of every
// locale read (what start-up once did).
void BM_LocaleList(benchmark::State &state)
{
    for (auto _ : state) {
        TLocales locales("en_US");
        if (state.range(0) == 1)
            benchmark::DoNotOptimize(locales.CurrentLocale()->DecimalSeparator.Value().size());
        if (state.range(0) == 2)
            for (TMemRecord *r = locales.DataSet()->First(); r; r = r->Next())
                benchmark::DoNotOptimize(static_cast<TLocale *>(r)->FormatSettings().ShortDateFormat.size());
        benchmark::DoNotOptimize(locales.DataSet()->RecordCount());
    }
}
BENCHMARK(BM_LocaleList)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
