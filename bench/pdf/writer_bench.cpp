// Writing a 100-page text-and-table document: our PDF printer against Qt's QPdfWriter drawing the
// same content (a heading and a 40-row, 4-column table per page), both in this process.
#include "PagesQt.h"
#include "PagesTallywise.h"

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

void Tallywise(benchmark::State &state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = pages_content::DrawWithTallywise().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "writer_bench";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

void QtPdfWriter(benchmark::State &state)
{
    EnsureGuiApplication();
    size_t bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!pages_content::DrawWithQPdfWriter(buffer))
            state.SkipWithError("QPdfWriter failed");
        bytes = static_cast<size_t>(buffer.size());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(Tallywise)->Name("PDF100Pages/TPDFPrinter")->Unit(benchmark::kMillisecond);
BENCHMARK(QtPdfWriter)->Name("PDF100Pages/QPdfWriter")->Unit(benchmark::kMillisecond);
