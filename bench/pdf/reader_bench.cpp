// Rendering a report page at 150 dpi. Like is compared with like: BM_ProcessOurs and
// BM_ProcessPdftoppm each run a whole process (`tallywise-cli pdf render` and poppler's pdftoppm,
// both writing a PNG) and are timed by the wall clock; BM_RenderReportPage150dpi is the viewer's
// in-process page render (no process start, no PNG), which a user waits for when paging and
// which has no in-process peer here. scripts/bench.sh gives the CPU-time comparison.
#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFObjects.h"
#include "pdf/PDFStreams.h"

#include "../../tests/support/ChildProcess.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// A report-like page: a title, a 40-row table with rules, and a filled header band.
std::string reportDocument()
{
    std::string content = "0.85 g 50 770 495 18 re f 0 g BT /F1 16 Tf 50 800 Td (Counting report) Tj ET\n";
    for (int row = 0; row < 40; ++row) {
        const int y = 750 - row * 17;
        content += "BT /F1 9 Tf 55 " + std::to_string(y) + " Td (EUR " + std::to_string(row % 7) + ",00 coin) Tj ET\n";
        content += "BT /F2 9 Tf 300 " + std::to_string(y) + " Td (" + std::to_string(row * 13 % 97) + ") Tj ET\n";
        content += "BT /F2 9 Tf 450 " + std::to_string(y) + " Td (" + std::to_string(row * 131) + ",00) Tj ET\n";
        content += "0.5 w 50 " + std::to_string(y - 4) + " m 545 " + std::to_string(y - 4) + " l S\n";
    }
    TPDFWriter writer;
    auto catalog = std::make_unique<TPDFDictionary>();
    catalog->AddName("Type", "Catalog");
    auto *catalogPtr = catalog.get();
    writer.Trailer().AddReference("Root", writer.AddObject(std::move(catalog)));
    auto pages = std::make_unique<TPDFDictionary>();
    pages->AddName("Type", "Pages");
    auto *kids = pages->AddNew<TPDFArray>("Kids");
    pages->AddInteger("Count", 1);
    const int32_t pagesNumber = writer.AddObject(std::move(pages));
    catalogPtr->AddReference("Pages", pagesNumber);
    auto stream = TPDFDictionary::FromData(content);
    stream->AddName("Filter", "FlateDecode");
    const int32_t contentNumber = writer.AddObject(std::move(stream));
    auto font = [&](const char *base) {
        auto f = std::make_unique<TPDFDictionary>();
        f->AddName("Type", "Font");
        f->AddName("Subtype", "Type1");
        f->AddName("BaseFont", base);
        f->AddName("Encoding", "WinAnsiEncoding");
        return writer.AddObject(std::move(f));
    };
    const int32_t f1 = font("Helvetica"), f2 = font("Times-Roman");
    auto page = std::make_unique<TPDFDictionary>();
    page->AddName("Type", "Page");
    page->AddReference("Parent", pagesNumber);
    page->AddReference("Contents", contentNumber);
    auto *box = page->AddNew<TPDFArray>("MediaBox");
    for (double v : {0.0, 0.0, 595.28, 841.89})
        box->AddReal(v);
    auto *resources = page->AddNew<TPDFDictionary>("Resources");
    auto *fonts = resources->AddNew<TPDFDictionary>("Font");
    fonts->AddReference("F1", f1);
    fonts->AddReference("F2", f2);
    kids->AddReference(writer.AddObject(std::move(page)));
    writer.SetSaveMode(TPDFWriter::smCompressed);
    std::string bytes;
    writer.SaveToStream(bytes);
    return bytes;
}

const std::string &documentFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/tw_reader_bench.pdf";
        std::ofstream(p, std::ios::binary) << reportDocument();
        return p;
    }();
    return path;
}

void BM_RenderReportPage150dpi(benchmark::State &state)
{
    std::ifstream in(documentFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int quality = static_cast<int>(state.range(0));
    TPDFRenderer renderer; // one renderer, as the viewer keeps it
    for (auto _ : state) {
        TPDFReader reader(bytes); // a fresh document each time, as the viewer opening a report
        renderer.SetDocument(&reader);
        QImage image = renderer.RenderPage(0, 150, quality);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RenderReportPage150dpi)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void runWhole(benchmark::State &state, const std::vector<std::string> &argv)
{
    for (auto _ : state)
        if (testsupport::RunProcess(argv, {}, true).ExitCode != 0)
            state.SkipWithError((argv[0] + " failed").c_str());
}

void BM_ProcessOurs(benchmark::State &state)
{
    runWhole(state, {TW_CLI_PATH, "pdf", "render", documentFile(), "-r", "150", "-o", "/tmp/tw_reader_bench_ours.png"});
}
BENCHMARK(BM_ProcessOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessPdftoppm(benchmark::State &state)
{
    runWhole(state, {"pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-singlefile", "-png", documentFile(),
                     "/tmp/tw_reader_bench_poppler"});
}
BENCHMARK(BM_ProcessPdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
