// The PNG writer: what it writes reads back pixel for pixel through libpng and through our own
// decoder, at every zlib level, for pictures one pixel wide or high and for noise.
#include "PngTestFiles.h"
#include "png/PNGImage.h"
#include "png/PNGWriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <stdexcept>

using namespace pngtest;

namespace {

// 0xXXRRGGBB words of a picture: noise with flat runs, the top byte set to junk that must not leak.
std::vector<uint32_t> picture(int w, int h)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    uint32_t seed = 7;
    for (size_t i = 0; i < pixels.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        pixels[i] = (i / 7) % 3 == 0 ? 0x12FFFFFFu : (seed & 0x00FFFFFFu) | 0xA5000000u;
    }
    return pixels;
}

Bytes encode(const std::vector<uint32_t> &pixels, int w, int h, int level)
{
    const std::string file = png::EncodeRgb(
        w, h, [&](int y) { return pixels.data() + static_cast<size_t>(y) * w; }, level);
    return Bytes(file.begin(), file.end());
}

Bytes expectedRgba(const std::vector<uint32_t> &pixels)
{
    Bytes rgba;
    for (uint32_t p : pixels)
        rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    return rgba;
}

} // namespace

TEST(PngWriter, ReadsBackThroughLibpngAndOurDecoder)
{
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {37, 23}, {300, 200}};
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        const std::vector<uint32_t> pixels = picture(w, h);
        for (int level : {0, 1, 6, 9}) {
            const Bytes file = encode(pixels, w, h, level);
            uint32_t lw = 0, lh = 0;
            Bytes rgba;
            std::string error;
            ASSERT_TRUE(libpngDecode(file, lw, lh, rgba, error)) << error << " " << w << "x" << h << " level " << level;
            EXPECT_EQ(lw, uint32_t(w));
            EXPECT_EQ(lh, uint32_t(h));
            EXPECT_EQ(rgba, expectedRgba(pixels)) << w << "x" << h << " level " << level;

            TPNGFile ours;
            ours.LoadFromMemory(file.data(), file.size());
            EXPECT_EQ(ours.ColorType(), 2);
            EXPECT_EQ(ours.BitDepth(), 8);
            EXPECT_EQ(ours.InterlaceMethod(), 0);
            EXPECT_EQ(pixelBytes(ours.ToBitmap(TPNGTargetKind::Color32)), expectedRgba(pixels));
        }
    }
}

TEST(PngWriter, IsTheOneCallStreamByteForByte)
{
    // Compressed a row at a time as it is filtered, the file is still the one the whole filtered
    // picture in one zlib call gives: signature, IHDR, one IDAT, IEND.
    const int w = 300, h = 200;
    const std::vector<uint32_t> pixels = picture(w, h);
    Bytes scanlines;
    for (int y = 0; y < h; ++y) {
        scanlines.push_back(y ? 2 : 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[size_t(y) * w + x], above = y ? pixels[size_t(y - 1) * w + x] : 0;
            scanlines.insert(scanlines.end(), {uint8_t((p >> 16) - (above >> 16)), uint8_t((p >> 8) - (above >> 8)),
                                               uint8_t(p - above)});
        }
    }
    for (int level : {1, 6, 9}) {
        uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
        Bytes packed(size);
        ASSERT_EQ(compress2(packed.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()), level), Z_OK);
        packed.resize(size);
        const Bytes expected = Builder().ihdr(w, h, 8, 2).chunk("IDAT", packed).iend().bytes;
        EXPECT_TRUE(encode(pixels, w, h, level) == expected) << "level " << level;
    }
}

TEST(PngWriter, FastLevelKeepsBlankPagesSmall)
{
    // A white page of 1240 x 1754 (A4 at 150 dpi): the "Up" rows deflate to almost nothing.
    const std::vector<uint32_t> white(1240u * 1754u, 0xFFFFFFFFu);
    EXPECT_LT(encode(white, 1240, 1754, 1).size(), 40000u);
}

TEST(PngWriter, RefusesSizesOutsideTheFormat)
{
    const uint32_t pixel = 0;
    auto row = [&](int) { return &pixel; };
    EXPECT_THROW(png::EncodeRgb(0, 1, row), std::runtime_error);
    EXPECT_THROW(png::EncodeRgb(1, 0, row), std::runtime_error);
    EXPECT_THROW(png::EncodeRgb(-3, 5, row), std::runtime_error);
}
