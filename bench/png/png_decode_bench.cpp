// Decoding to 8-bit RGBA: TPNGFile (straight-alpha kind; loaded then converted, and decoded
// straight into the bitmap) beside libpng, file by file.
#include "PngTestFiles.h"
#include "png/PNGImage.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace pngtest;

namespace {

// A 1024 x 768 RGB picture with smooth gradients and some noise, like a photo or a logo scan.
Bytes largePicture(bool interlaced)
{
    // The raw buffer holds the scanlines that go into IDAT as they are: each row is one
    // filter-type byte and then 3 bytes per pixel. That is 768 rows of 1 + 3 * 1024 = 3073 bytes,
    // 2,360,064 bytes in all, which the reserve covers.
    const uint32_t w = 1024, h = 768;
    Bytes raw;
    raw.reserve(size_t(h) * (1 + 3 * w));
    // A fixed seed makes the noise, and so the whole file, the same on every run.
    uint32_t seed = 12345;
    if (!interlaced) {
        for (uint32_t y = 0; y < h; ++y) {
            // Row y gets filter type y % 5, so the rows cycle through all five types and the
            // decoder runs every unfiltering path.
            raw.push_back(y % 5); // every filter type
            for (uint32_t x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Bits 16 to 18 of the generator state give noise from 0 to 7. The uint8_t cast
                // wraps where x / 4 + noise passes 255; for example, x = 1020 with noise 3 gives
                // 258, stored as 2.
                const int noise = int((seed >> 16) & 7);
                raw.push_back(uint8_t(x / 4 + noise));
                raw.push_back(uint8_t(y / 3 + noise));
                raw.push_back(uint8_t(128 + 100 * std::sin(x * 0.01 + y * 0.02)));
            }
        }
        // Colour type 2 at depth 8 is 8-bit RGB; no interlace argument is passed here, unlike the
        // Adam7 call below.
        return Builder().ihdr(w, h, 8, 2).idat(raw).iend().bytes;
    }
    // Adam7: the passes' scanlines one after another, filter type 0.
    static const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    // With offsets x0/y0 and steps dx/dy, pass 1 takes every eighth pixel of every eighth row from
    // (0,0), and pass 7 takes the odd rows whole.
    static const uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p)
        for (uint32_t y = y0[p]; y < h; y += dy[p]) {
            // Each reduced row still starts with a filter byte, always 0 (None), and gets no
            // noise.
            raw.push_back(0);
            for (uint32_t x = x0[p]; x < w; x += dx[p]) {
                raw.push_back(uint8_t(x / 4));
                raw.push_back(uint8_t(y / 3));
                raw.push_back(uint8_t(128 + 100 * std::sin(x * 0.01 + y * 0.02)));
            }
        }
    // The trailing 1 sets the interlace method to Adam7, matching the pass layout written into
    // raw.
    return Builder().ihdr(w, h, 8, 2, 0, 0, 1).idat(raw).iend().bytes;
}

const Bytes &fileBytes(int which)
{
    // As a function-local static, the files are read and the two large pictures built once, on
    // first use, outside every timed loop.
    static const Bytes files[] = {
        readFileBytes(TW_TESTDATA_DIR "/pngsuite/basn6a08.png"),
        readFileBytes(TW_TESTDATA_DIR "/pngsuite/basi2c16.png"),
        readFileBytes(TW_TESTDATA_DIR "/pngsuite/basn3p04.png"),
        readFileBytes(TW_SOURCE_DIR "/data/images/IMAGES80.png"),
        largePicture(false),
        largePicture(true),
    };
    // The index selects both this table and kNames, and must lie from 0 to 5, as DenseRange
    // registers below.
    return files[which];
}

const char *const kNames[] = {"basn6a08 32x32 RGBA",    "basi2c16 32x32 RGB16 Adam7",
                              "basn3p04 32x32 palette", "IMAGES80 icon strip",
                              "1024x768 RGB",           "1024x768 RGB Adam7"};

// Loads the whole file first, then converts it to a 32-bit bitmap in a second step; reading row 0
// keeps the result from being optimised away.
void BM_TPNGFile(benchmark::State &state)
{
    const Bytes &bytes = fileBytes(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        TPNGFile png;
        png.LoadFromMemory(bytes.data(), bytes.size());
        TDIBitmap bmp = png.ToBitmap(TPNGTargetKind::Color32);
        benchmark::DoNotOptimize(bmp.Row(0));
    }
    // Throughput counts compressed input bytes, not decoded pixels, so all three benchmarks are
    // compared per file.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Straight into the bitmap, as `tallywise-cli png decode` and the report logo decode.
void BM_TPNGFileDecode(benchmark::State &state)
{
    const Bytes &bytes = fileBytes(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        TPNGFile png;
        TDIBitmap bmp = png.DecodeMemory(bytes.data(), bytes.size(), TPNGTargetKind::Color32);
        benchmark::DoNotOptimize(bmp.Row(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_libpng(benchmark::State &state)
{
    const Bytes &bytes = fileBytes(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        uint32_t w, h;
        Bytes rgba;
        std::string error;
        // A libpng failure marks the benchmark as errored with libpng's own message instead of
        // ending the process.
        if (!libpngDecode(bytes, w, h, rgba, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

// Arguments 0 to 5 select the six files of fileBytes in order.
BENCHMARK(BM_TPNGFile)->DenseRange(0, 5);
BENCHMARK(BM_TPNGFileDecode)->DenseRange(0, 5);
BENCHMARK(BM_libpng)->DenseRange(0, 5);
