// Counting reports in many scripts beside a plain one (300 lines each, time and size), and the
// subsetter's part: cutting down the faces a mixed-script report uses to the glyphs it draws.
#include "data/CountingReport.h"
#include "dataset/MemDataSet.h"

#include "../../tests/support/SampleValues.h"
#include "pdf/FontSubset.h"
#include "pdf/PDFReport.h"
#include "pdf/TextShaper.h"
#include "platform/LocaleFormat.h"

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <sstream>

namespace {

const std::vector<std::string> kMixed = {"Łódź",     "Zoë",        "Müller & Söhne", "شركة النور", "שלום",
                                         "Καλημέρα", "Привет мир", "東京",           "नमस्ते",       "😀 🍕"};

std::string lineText(bool mixed, int i)
{
    return (mixed ? kMixed[size_t(i) % kMixed.size()] : std::string("Denomination")) + " " + std::to_string(i);
}

TStoredCounting counting(bool mixed, int lines)
{
    TStoredCounting c;
    c.ID = 1207;
    c.UserID = 4;
    c.UserName = mixed ? "Müller & Söhne" : "Marieke de Vries";
    c.When = 46368.5;
    c.Currency = "EUR";
    c.CashDrawer = mixed ? "東京 2" : "Till 2";
    c.CompanyName = mixed ? "شركة النور" : "Bakery Jansen & Sons";
    c.Values = testsupport::NumberedValues(lines, [mixed](int i) { return lineText(mixed, i); });
    return c;
}

// Arguments: mixed (0 plain, 1 mixed scripts), number of lines.
void BM_ScriptsReport(benchmark::State &state)
{
    const TStoredCounting c = counting(state.range(0) != 0, int(state.range(1)));
    static platform::LocaleFormat locale("en_US");
    TCountingReportOptions options;
    options.Locale = &locale;
    size_t bytes = 0;
    for (auto _ : state) {
        auto builder = BuildCountingReport(c, nullptr, options);
        std::ostringstream out;
        builder->SaveToStream(&out);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pdf_bytes"] = double(bytes);
}

// The subsetting a 300-line mixed report does at its end: every face the shaper picks for the
// report's texts, cut down to the glyphs those texts use.
void BM_SubsetMixedReportFaces(benchmark::State &state)
{
    const auto face = TFontInformation::ForFace(DefaultReportFaceName(), 400, false);
    std::map<std::shared_ptr<const TFontInformation>, std::set<uint16_t>> used;
    for (int i = 1; i <= 300; ++i)
        for (const std::string &text : {lineText(true, i), std::string("شركة النور"), std::string("東京 2")})
            for (const pdftext::ShapedRun &run : pdftext::ShapeText(platform::utf8ToUtf16(text), face).Runs)
                for (const pdftext::ShapedGlyph &g : run.Glyphs)
                    used[run.Face].insert(g.Glyph);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto &[f, glyphs] : used)
            bytes += pdftext::SubsetFontProgram(*f, std::vector<uint16_t>(glyphs.begin(), glyphs.end())).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["faces"] = double(used.size());
    state.counters["program_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_ScriptsReport)->Args({0, 300})->Args({1, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubsetMixedReportFaces)->Unit(benchmark::kMillisecond);
