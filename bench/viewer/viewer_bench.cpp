// The page-cache compression on rendered report pages beside zlib level 1 and LZ4 (speed and the
// ratio compressed / raw), and paging through a 300-page report in the viewer at 100%.
#include "app/viewer/PDFViewer.h"
#include "compress/ZlibStream.h"
#include "pdf/PDFPrinter.h"
#include "pdf/cache/PageCompression.h"
#include "pdf/render/PDFRenderer.h"

#include "../../tests/viewer/viewer_documents.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Six rendered report pages at 96 dpi as the cache stores them: 24-bit rows, padded, bottom first.
const std::vector<Bytes> &Pages()
{
    // The pages are built once, on the first call, and shared by every benchmark, so rendering
    // stays outside the timed loops.
    static const std::vector<Bytes> pages = [] {
        TPDFReader reader(viewer_docs::Report(6));
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        std::vector<Bytes> out;
        for (int p = 0; p < reader.PageCount(); ++p) {
            // Each page is rendered at 96 dpi with quality argument 2, then converted to RGB888 so
            // every pixel is 3 bytes.
            const QImage image = renderer.RenderPage(p, 96, 2).convertToFormat(QImage::Format_RGB888);
            // The row size is width * 3 rounded up to a multiple of 4; for example, width 794
            // gives 2382, which rounds to 2384.
            const std::size_t row = (static_cast<std::size_t>(image.width()) * 3 + 3) & ~std::size_t(3);
            Bytes rows(row * static_cast<std::size_t>(image.height()));
            // Image row y goes to slot height - 1 - y, so the buffer starts with the bottom row.
            // Only width * 3 bytes are copied, so the padding bytes keep the zeros the vector was
            // created with.
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(rows.data() + row * static_cast<std::size_t>(image.height() - 1 - y),
                            image.constScanLine(y), static_cast<std::size_t>(image.width()) * 3);
            out.push_back(std::move(rows));
        }
        return out;
    }();
    return pages;
}

// This is the sum of the six raw page sizes: both the ratio's denominator and the bytes credited
// per iteration.
std::size_t RawSize()
{
    std::size_t n = 0;
    for (const Bytes &p : Pages())
        n += p.size();
    return n;
}

void Report(benchmark::State &state, std::size_t compressed)
{
    // Both directions are credited in raw bytes, so compression and decompression speeds share one
    // scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RawSize()));
    // The ratio is compressed over raw, so smaller is better; for example, 1,000,000 raw bytes
    // packed into 100,000 gives 0.1.
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(RawSize());
}

// Views the byte vector as characters without copying, for the zlib wrapper's string_view input.
std::string_view View(const Bytes &b) { return {reinterpret_cast<const char *>(b.data()), b.size()}; }

void BM_CacheFormatCompress(benchmark::State &state)
{
    std::size_t compressed = 0;
    for (auto _ : state) {
        // The total is reset each iteration, so the reported size covers one pass over the six
        // pages, not a running sum.
        compressed = 0;
        for (const Bytes &p : Pages())
            compressed += pagecache::Compress(p).size();
    }
    Report(state, compressed);
}
BENCHMARK(BM_CacheFormatCompress)->Unit(benchmark::kMillisecond);

void BM_CacheFormatDecompress(benchmark::State &state)
{
    // The pages are packed before the timed loop, so only decompression is measured.
    std::vector<Bytes> packed;
    std::size_t compressed = 0;
    for (const Bytes &p : Pages()) {
        packed.push_back(pagecache::Compress(p));
        compressed += packed.back().size();
    }
    Bytes out(Pages().front().size());
    for (auto _ : state)
        for (std::size_t i = 0; i < packed.size(); ++i) {
            // The output buffer is resized to the raw size of the page about to be decompressed.
            out.resize(Pages()[i].size());
            benchmark::DoNotOptimize(pagecache::Decompress(packed[i], out));
        }
    Report(state, compressed);
}
BENCHMARK(BM_CacheFormatDecompress)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel1Compress(benchmark::State &state)
{
    std::size_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        for (const Bytes &p : Pages())
            compressed += compression::Deflate(View(p), 1).Data.size();
    }
    Report(state, compressed);
}
BENCHMARK(BM_ZlibLevel1Compress)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel1Decompress(benchmark::State &state)
{
    std::vector<std::string> packed;
    std::size_t compressed = 0;
    for (const Bytes &p : Pages()) {
        // Only the compressed Data is kept; Inflate is passed each page's raw size.
        packed.push_back(compression::Deflate(View(p), 1).Data);
        compressed += packed.back().size();
    }
    for (auto _ : state)
        for (std::size_t i = 0; i < packed.size(); ++i)
            benchmark::DoNotOptimize(compression::Inflate(packed[i], Pages()[i].size()).Data.size());
    Report(state, compressed);
}
BENCHMARK(BM_ZlibLevel1Decompress)->Unit(benchmark::kMillisecond);

void BM_LZ4Compress(benchmark::State &state)
{
    // One buffer, sized by LZ4_compressBound for the first page, is reused for every page; the
    // returned compressed lengths are summed.
    std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(Pages().front().size()))));
    std::size_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        for (const Bytes &p : Pages())
            compressed += static_cast<std::size_t>(LZ4_compress_default(reinterpret_cast<const char *>(p.data()),
                                                                        out.data(), static_cast<int>(p.size()),
                                                                        static_cast<int>(out.size())));
    }
    Report(state, compressed);
}
BENCHMARK(BM_LZ4Compress)->Unit(benchmark::kMillisecond);

void BM_LZ4Decompress(benchmark::State &state)
{
    std::vector<std::vector<char>> packed;
    std::size_t compressed = 0;
    for (const Bytes &p : Pages()) {
        // Each page gets its own bound-sized buffer, shrunk to the returned length n so that
        // packed holds only the compressed bytes.
        std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(p.size()))));
        const int n = LZ4_compress_default(reinterpret_cast<const char *>(p.data()), out.data(),
                                           static_cast<int>(p.size()), static_cast<int>(out.size()));
        out.resize(static_cast<std::size_t>(n));
        compressed += out.size();
        packed.push_back(std::move(out));
    }
    // One output buffer is reused, and LZ4_decompress_safe is given each page's raw size as its
    // output capacity.
    std::vector<char> out(Pages().front().size());
    for (auto _ : state)
        for (std::size_t i = 0; i < packed.size(); ++i)
            benchmark::DoNotOptimize(LZ4_decompress_safe(
                packed[i].data(), out.data(), static_cast<int>(packed[i].size()), static_cast<int>(Pages()[i].size())));
    Report(state, compressed);
}
BENCHMARK(BM_LZ4Decompress)->Unit(benchmark::kMillisecond);

// Every page of a 300-page report shown in turn at 100%, as paging with Page Down does: each
// page is rendered once and earlier ones go through the cache.
void BM_PagingThrough300Pages(benchmark::State &state)
{
    // The report is built once, while every iteration makes a new viewer whose cache starts empty.
    static const std::string report = viewer_docs::Report(300);
    for (auto _ : state) {
        TPDFViewer viewer;
        // A fixed window size keeps the painted area, and so the cache contents, the same on every
        // run.
        viewer.resize(900, 700);
        viewer.show();
        std::istringstream stream(report);
        viewer.LoadFromStream(stream);
        for (int page = 0; page < 300; ++page) {
            // Grabbing the viewport after each jump paints the shown page before the next one.
            viewer.GotoPage(page);
            benchmark::DoNotOptimize(viewer.viewport()->grab());
        }
        // These are recorded from the viewer before it is destroyed: its cache's compressed total
        // and entry count after all 300 pages.
        state.counters["cached_bytes"] = static_cast<double>(viewer.Cache().CompressedTotal());
        state.counters["entries"] = static_cast<double>(viewer.Cache().Items().size());
    }
    // kIsRate divides the page count by the elapsed time, giving pages shown per second.
    state.counters["pages_per_s"] =
        benchmark::Counter(300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// A single iteration, reported in seconds.
BENCHMARK(BM_PagingThrough300Pages)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets widgets be created and painted without a display; it must be set
    // before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
