/*
 * Checks the PNG reader in three ways: every valid PngSuite picture must match libpng's reference
 * decoding byte for byte, every corrupt one must be refused with an exact message, and small
 * hand-built files probe chunk order, bit depths, size limits, conversion kinds, filters and the
 * handler registry. Refusal checks go through loadError, which tries both loading into a TPNGFile
 * and decoding straight into a bitmap, and requires the two paths to give the same text. Builder
 * writes valid CRCs, so a test can damage exactly one byte afterwards. A final loop flips bits in
 * suite files and accepts only success or EPNGError.
 */
#include "PngTestFiles.h"
#include "base/Assert.h"
#include "png/PNGImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <random>

using namespace pngtest;

namespace {

// TW_TESTDATA_DIR must expand to a string literal, because it is joined to the suffix by
// adjacent-literal concatenation at compile time.
const std::string kSuite = TW_TESTDATA_DIR "/pngsuite";
// Every format refusal starts with this text. BitDepthPerColourType tests for it as a prefix to
// tell "corrupt" refusals apart from the other kinds of error.
const std::string kCorrupted = "Invalid PNG: File corrupted";

// The refusal of a format error: the common text, then the fault.
std::string corrupt(const std::string &fault) { return kCorrupted + ": " + fault; }

// The message a file is refused with; loading and decoding into a bitmap must agree on it.
std::string loadError(const Bytes &bytes)
{
    // Both strings stay empty when their path succeeds, so a valid file yields "". SignatureAndCrc
    // relies on that to confirm that its unaltered file is accepted.
    std::string loaded, decoded;
    // Declared outside the try so that Empty() can still be asked after a throw.
    TPNGFile png;
    try {
        png.LoadFromMemory(bytes.data(), bytes.size());
    } catch (const EPNGError &e) {
        EXPECT_TRUE(png.Empty()) << "a refused picture must leave the object empty";
        loaded = e.what();
    }
    try {
        // A fresh object, so nothing left by the failed LoadFromMemory attempt above can affect
        // this second path.
        TPNGFile direct;
        direct.DecodeMemory(bytes.data(), bytes.size(), TPNGTargetKind::Color32);
    } catch (const EPNGError &e) {
        decoded = e.what();
    }
    // Only EPNGError is caught in either path; any other exception escapes and fails the calling
    // test.
    EXPECT_EQ(decoded, loaded) << "decoding into a bitmap and loading refuse differently";
    // Returns the loading message; if the decoding message differed, the check above has already
    // reported it.
    return loaded;
}

// Same format, palette and pixel bytes.
void expectSameBitmap(const TDIBitmap &a, const TDIBitmap &b, const std::string &what)
{
    EXPECT_EQ(a.Width(), b.Width()) << what;
    EXPECT_EQ(a.Height(), b.Height()) << what;
    EXPECT_EQ(a.BitsPerPixel(), b.BitsPerPixel()) << what;
    EXPECT_EQ(a.Alpha(), b.Alpha()) << what;
    EXPECT_EQ(a.Palette, b.Palette) << what;
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch reports one line instead of printing both
    // whole pixel buffers.
    EXPECT_TRUE(pixelBytes(a) == pixelBytes(b)) << what << ": pixels differ";
}

// Lets exceptions through, so a refused file fails the calling test with an uncaught EPNGError.
// Returning by value needs TPNGFile to be movable or copyable.
TPNGFile load(const Bytes &bytes)
{
    TPNGFile png;
    png.LoadFromMemory(bytes.data(), bytes.size());
    return png;
}

// Names starting with 'x' are the corrupt files. With corrupt set, only those are returned;
// otherwise only the others.
std::vector<std::string> suiteFiles(bool corrupt)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(kSuite)) {
        // A path with the .png extension has a non-empty filename, so reading name[0] below stays
        // in range.
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && (name[0] == 'x') == corrupt)
            names.push_back(name);
    }
    // Sorted because directory_iterator order is unspecified. The fuzz test then draws the same
    // random numbers for the same files on every run.
    std::sort(names.begin(), names.end());
    return names;
}

// A 1x1 8-bit grey picture, the smallest valid file.
Builder tinyGrey(uint8_t value = 0x80)
{
    // Filter byte 0 (None) followed by one sample. No IEND is added, so a caller either appends
    // iend() or leaves it out on purpose.
    Builder b;
    b.ihdr(1, 1, 8, 0).idat({0, value});
    return b;
}

} // namespace

// ---- pngsuite -----------------------------------------------------------------------------------

TEST(PngSuite, EveryValidImageMatchesLibpngPixelForPixel)
{
    const auto names = suiteFiles(false);
    // Guards against a missing or wrong directory, which would otherwise let the loop pass without
    // checking anything.
    ASSERT_GT(names.size(), 140u);
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        const Bytes bytes = readFileBytes(kSuite + "/" + name);
        uint32_t w = 0, h = 0;
        Bytes expected;
        std::string error;
        // The reference is 8-bit straight RGBA, with 16-bit samples cut to their high byte, grey
        // and palette expanded and tRNS turned into alpha.
        ASSERT_TRUE(libpngDecode(bytes, w, h, expected, error)) << error;

        TPNGFile png = load(bytes);
        ASSERT_EQ(png.Width(), w);
        ASSERT_EQ(png.Height(), h);
        // Color32 must be straight 32-bit, so its memory can be compared with libpng's RGBA as a
        // whole.
        const TDIBitmap straight = png.ToBitmap(TPNGTargetKind::Color32);
        ASSERT_EQ(straight.BitsPerPixel(), 32);
        EXPECT_EQ(straight.Alpha(), TDIBAlpha::Straight);
        ASSERT_EQ(pixelBytes(straight), expected);

        // Decoding straight into a bitmap gives what loading and converting gives, for every kind.
        for (int kind = 0; kind <= static_cast<int>(TPNGTargetKind::Premultiplied); ++kind) {
            // Counting kinds as ints from 0 up to Premultiplied assumes the enumerators are
            // contiguous from 0.
            TPNGFile direct;
            const TDIBitmap decoded = direct.DecodeMemory(bytes.data(), bytes.size(), TPNGTargetKind(kind));
            expectSameBitmap(decoded, png.ToBitmap(TPNGTargetKind(kind)), name + " kind " + std::to_string(kind));
            // After DecodeMemory the object keeps the header facts (width, colour type,
            // transparency) that are checked next, but holds no pixels, so Empty() is true while
            // Width() still matches.
            EXPECT_TRUE(direct.Empty());
            EXPECT_EQ(direct.Width(), w);
            EXPECT_EQ(direct.ColorType(), png.ColorType());
            EXPECT_EQ(direct.HasTransparency(), png.HasTransparency());
        }

        // The other kinds are derived from the same samples.
        const TDIBitmap rgb = png.ToBitmap(TPNGTargetKind::Color24);
        // Each derived kind is checked per pixel against the libpng reference rather than against
        // Color32, which is itself checked above.
        const TDIBitmap mask = png.ToBitmap(TPNGTargetKind::AlphaMask);
        const TDIBitmap pre = png.ToBitmap(TPNGTargetKind::Premultiplied);
        const TDIBitmap native = png.ToBitmap(TPNGTargetKind::Native);
        bool same = true;
        for (uint32_t y = 0; y < h && same; ++y)
            for (uint32_t x = 0; x < w && same; ++x) {
                // Reference pixels are 4 bytes each with no row padding; bitmap rows are reached
                // through Row(), because their stride may be padded.
                const uint8_t *e = expected.data() + (size_t(y) * w + x) * 4;
                const uint8_t *c = rgb.Row(int(y)) + 3 * x;
                const uint8_t *p = pre.Row(int(y)) + 4 * x;
                // Color24 holds the three colour bytes in the reference order, AlphaMask one alpha
                // byte per pixel, and Premultiplied keeps straight alpha in its fourth byte.
                same = c[0] == e[0] && c[1] == e[1] && c[2] == e[2] && mask.Row(int(y))[x] == e[3] && p[3] == e[3];
                for (int k = 0; k < 3 && same; ++k)
                    same = p[k] == (e[k] * e[3] + 127) / 255;
                // Native may be paletted or lack alpha, so it is compared through PixelRGBA on
                // colour only.
                const TDIBPaletteEntry n = native.PixelRGBA(int(x), int(y));
                same = same && n.R == e[0] && n.G == e[1] && n.B == e[2];
                // A false value also ends both loops through their "&& same" conditions, so each
                // file reports at most one failing pixel.
                if (!same)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs in a derived kind";
            }
    }
}

TEST(PngSuite, EveryCorruptImageIsRefusedWithItsMessage)
{
    // Each corrupt suite file mapped to its exact refusal. Only "xdtn0g01.png" fails inside zlib
    // rather than in the chunk checks.
    const std::map<std::string, std::string> expected = {
        {"xc1n0g08.png", corrupt("colour type 1 does not exist")},
        {"xc9n2c08.png", corrupt("colour type 9 does not exist")},
        {"xcrn0g04.png", corrupt("not the PNG signature")}, // signature with CR changed
        {"xcsn0g01.png", corrupt("CRC of chunk IDAT is wrong")},
        {"xd0n2c08.png", corrupt("bit depth 0 is not allowed for colour type 2")},
        {"xd3n2c08.png", corrupt("bit depth 3 is not allowed for colour type 2")},
        {"xd9n2c08.png", corrupt("bit depth 99 is not allowed for colour type 2")},
        {"xdtn0g01.png", "PNGFile: EOF not found in ZLib decompression"}, // no IDAT
        {"xhdn0g08.png", corrupt("CRC of chunk IHDR is wrong")},
        {"xlfn0g04.png", corrupt("not the PNG signature")}, // signature with LF changed
        {"xs1n0g01.png", corrupt("not the PNG signature")},
        {"xs2n0g01.png", corrupt("not the PNG signature")},
        {"xs4n0g01.png", corrupt("not the PNG signature")},
        {"xs7n0g01.png", corrupt("not the PNG signature")}, // signature bytes
    };
    const auto names = suiteFiles(true);
    // Equal sizes, together with the membership check for each sorted, distinct name, mean the
    // directory and the table hold exactly the same files.
    ASSERT_EQ(names.size(), expected.size());
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.count(name));
        // loadError also requires the loading and decoding paths to agree on the message.
        EXPECT_EQ(loadError(readFileBytes(kSuite + "/" + name)), expected.at(name));
    }
}

TEST(PngSuite, HeaderFieldsAndGammaAreKept)
{
    TPNGFile png;
    // Gamma() is the gAMA chunk's integer, in which 100000 means 1.0.
    png.LoadFromFile(kSuite + "/g25n3p04.png");
    EXPECT_EQ(png.ColorType(), 3);
    EXPECT_EQ(png.BitDepth(), 4);
    EXPECT_TRUE(png.GammaGiven());
    EXPECT_EQ(png.Gamma(), 250000u);
    // The same object is reloaded; the checks show that the previous file's header fields are
    // replaced.
    png.LoadFromFile(kSuite + "/basi0g08.png");
    EXPECT_EQ(png.InterlaceMethod(), 1);
    // Passes if the file has no gAMA chunk or one of exactly 100000.
    EXPECT_FALSE(png.GammaGiven() && png.Gamma() != 100000u);
    png.LoadFromFile(kSuite + "/basn0g08.png");
    EXPECT_EQ(png.Width(), 32u);
}

TEST(PngSuite, DisplayGammaMatchesLibpngGammaCorrection)
{
    // Every valid picture, corrected for display, as libpng corrects it for a screen of gamma 2.2.
    // 8-bit samples match to libpng's rounding of its fixed-point gamma (one level); 16-bit ones are
    // corrected after their cut to 8 bits here and before it in libpng, so they may differ by one
    // step of the 8-bit curve more. Bitmaps of the other
    // straight kinds are corrected alike.
    int changed = 0;
    for (const auto &name : suiteFiles(false)) {
        SCOPED_TRACE(name);
        const Bytes bytes = readFileBytes(kSuite + "/" + name);
        uint32_t w = 0, h = 0;
        Bytes expected;
        std::string error;
        // The last argument asks libpng for the same correction toward a screen of gamma 2.2.
        ASSERT_TRUE(libpngDecode(bytes, w, h, expected, error, true)) << error;
        TPNGFile png = load(bytes);
        TDIBitmap bmp = png.ToBitmap(TPNGTargetKind::Color32);
        const Bytes raw = pixelBytes(bmp);
        png.ApplyDisplayGamma(bmp);
        const Bytes corrected = pixelBytes(bmp);
        ASSERT_EQ(corrected.size(), expected.size());
        // Correction applies only with a gAMA chunk and no sRGB chunk; otherwise the expected
        // curve is the identity.
        const bool corrects = png.GammaGiven() && !png.SRGBGiven();
        // For example gAMA 100000 gives 1 / 2.2, about 0.4545, which lightens mid tones, while
        // gAMA 45455 gives almost exactly 1.
        const double exponent = corrects ? 100000.0 / png.Gamma() / 2.2 : 1.0;
        // Clamped because raw + 1 can reach 256 in the tolerance below.
        auto curve = [&](int v) { return 255.0 * std::pow(std::min(v, 255) / 255.0, exponent); };
        for (size_t i = 0; i < expected.size(); ++i) {
            const bool alpha = i % 4 == 3;
            // Alpha is never corrected, so it keeps a tolerance of 1. A 16-bit colour sample is
            // allowed one step of the curve at its value plus 1; with exponent 0.4545 at raw 0
            // that step is about 20.5, so the tolerance is about 21.5.
            const double step = png.BitDepth() == 16 && !alpha ? curve(raw[i] + 1) - curve(raw[i]) + 1 : 1;
            if (std::abs(int(corrected[i]) - int(expected[i])) > step) {
                ADD_FAILURE() << "byte " << i << ": " << int(corrected[i]) << " vs libpng " << int(expected[i]);
                // Only the first differing byte of a file is reported.
                break;
            }
        }
        // The bool counts as 0 or 1: the number of files whose correction changed anything.
        changed += corrected != raw;
        // Other straight kinds, once corrected, must show the same RGBA as the corrected Color32
        // bitmap.
        for (const TPNGTargetKind kind : {TPNGTargetKind::Automatic, TPNGTargetKind::Native, TPNGTargetKind::Color24}) {
            TDIBitmap other = png.ToBitmap(kind);
            png.ApplyDisplayGamma(other);
            bool same = true;
            for (uint32_t y = 0; y < h && same; ++y)
                for (uint32_t x = 0; x < w && same; ++x) {
                    TDIBPaletteEntry o = other.PixelRGBA(int(x), int(y)), c = bmp.PixelRGBA(int(x), int(y));
                    // A bitmap without alpha reads back some alpha value of its own, so alpha is
                    // set equal on both sides before comparing.
                    if (other.Alpha() == TDIBAlpha::None)
                        o.A = c.A = 255;
                    same = o == c;
                    if (!same)
                        ADD_FAILURE() << "kind " << int(kind) << " pixel " << x << "," << y;
                }
        }
        TDIBitmap premultiplied = png.ToBitmap(TPNGTargetKind::Premultiplied);
        // Correcting a premultiplied bitmap must throw whenever the exponent differs from 1 by 1%
        // or more; closer to 1 the test does not check either way.
        if (corrects && std::fabs(exponent - 1.0) >= 0.01) {
            EXPECT_THROW(png.ApplyDisplayGamma(premultiplied), EInternalError);
        }
    }
    EXPECT_GE(changed, 100) << "the basic pictures (gamma 1.0) and g03..g25 must change";

    // The report logo loader corrects too; a picture with gAMA of 1.0 comes out lighter.
    TDIBitmap logo;
    // The static loader applies the display correction by itself; the bitmap on the next line is
    // the uncorrected default conversion.
    TPNGFile::LoadFileToBitmap(kSuite + "/g10n2c08.png", &logo);
    const TDIBitmap raw = load(readFileBytes(kSuite + "/g10n2c08.png")).ToBitmap();
    int lighter = 0, darker = 0;
    for (int y = 0; y < raw.Height(); ++y)
        for (int x = 0; x < raw.Width(); ++x) {
            const TDIBPaletteEntry l = logo.PixelRGBA(x, y), r = raw.PixelRGBA(x, y);
            lighter += l.R + l.G + l.B > r.R + r.G + r.B;
            // With an exponent below 1 the curve never lowers a value, so any channel going down
            // counts as a failure.
            darker += l.R < r.R || l.G < r.G || l.B < r.B;
        }
    EXPECT_GT(lighter, raw.Width() * raw.Height() / 4);
    EXPECT_EQ(darker, 0);
}

// ---- chunk rules --------------------------------------------------------------------------------

TEST(PngChunks, SignatureAndCrc)
{
    Bytes good = tinyGrey().iend().bytes;
    // An empty message means that both loading and decoding accepted the file.
    ASSERT_EQ(loadError(good), "");

    Bytes sig = good;
    // Flips the lowest bit of the eighth byte, the last one of the signature.
    sig[7] ^= 1; // eighth signature byte
    EXPECT_EQ(loadError(sig), corrupt("not the PNG signature"));
    // Five bytes and zero bytes are both caught by the length check before the signature is
    // compared.
    EXPECT_EQ(loadError(Bytes(good.begin(), good.begin() + 5)), corrupt("shorter than the 8-byte signature"));
    EXPECT_EQ(loadError({}), corrupt("shorter than the 8-byte signature"));

    Bytes crc = good;
    // Offset 8 + 8 + 13 = 29: past the signature, IHDR's length and type fields, and its 13 data
    // bytes, which lands on IHDR's first CRC byte.
    crc[8 + 8 + 13] ^= 0x40; // first CRC byte of IHDR
    EXPECT_EQ(loadError(crc), corrupt("CRC of chunk IHDR is wrong"));

    // An unknown ancillary chunk with a correct CRC is skipped.
    Builder b;
    // Both unknown chunks have a lower-case first letter, which marks them ancillary; the intact
    // IDAT between them must still be found.
    b.ihdr(1, 1, 8, 0).chunk("teST", {1, 2, 3}).idat({0, 7}).chunk("zzZZ", {}).iend();
    TPNGFile png = load(b.bytes);
    // One 8-bit grey sample of 7 expands to opaque {7, 7, 7, 255}.
    EXPECT_EQ(png.ToBitmap(TPNGTargetKind::Color32).PixelRGBA(0, 0), (TDIBPaletteEntry{7, 7, 7, 255}));
}

TEST(PngChunks, DamagedAncillaryChunksAreDroppedCriticalOnesRefuse)
{
    // As libpng does: an ancillary chunk (lower-case first letter) with a wrong CRC is ignored,
    // a critical one refuses the picture, naming the chunk.
    const Bytes palette = {255, 0, 0, 0, 0, 255};
    struct Case {
        const char *type;
        Bytes data;
        uint8_t colorType;
        // Note: the decoded pixel is then checked against the same expected value for every
        // accepted case.
        std::string message; // empty: decodes as if the chunk were absent
    };
    // The ancillary cases cover colour-management, gamma, transparency and text chunks; only the
    // critical PLTE and IEND must refuse.
    const Case cases[] = {
        {"iCCP", {'s', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}, 0, ""},
        {"cLLI", Bytes(8, 1), 0, ""},
        {"mDCV", Bytes(24, 1), 0, ""},
        {"gAMA", {0, 1, 0x86, 0xA0}, 0, ""},
        {"tRNS", {0, 7}, 0, ""},
        {"tEXt", {'a', 0, 'b'}, 3, ""},
        {"PLTE", palette, 3, corrupt("CRC of chunk PLTE is wrong")},
        {"IEND", {}, 0, corrupt("CRC of chunk IEND is wrong")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Builder b;
        b.ihdr(1, 1, 8, c.colorType);
        // PLTE is the damaged palette itself, and IEND can only be damaged after it has been
        // appended, so these two cases take their own paths below.
        const bool isPalette = std::string(c.type) == "PLTE", isEnd = std::string(c.type) == "IEND";
        // A palette picture needs an intact PLTE before its image data, so every other case on
        // colour type 3 gets one.
        if (c.colorType == 3 && !isPalette)
            b.chunk("PLTE", palette);
        if (!isEnd) {
            b.chunk(c.type, c.data);
            // Builder leaves a chunk's CRC as its last four bytes, so this flips the low bit of
            // the chunk just added.
            b.bytes.back() ^= 0x01; // last CRC byte
        }
        // One sample of 1: grey level 1, or palette index 1, which is the second entry, blue.
        b.idat({0, 1});
        b.iend();
        if (isEnd)
            b.bytes.back() ^= 0x01;
        const std::string message = loadError(b.bytes);
        EXPECT_EQ(message, c.message);
        if (!c.message.empty())
            continue;
        TPNGFile png = load(b.bytes);
        // A damaged gAMA or tRNS must leave no trace in the picture's state.
        EXPECT_FALSE(png.GammaGiven());
        EXPECT_FALSE(png.HasTransparency());
        const TDIBPaletteEntry expected =
            c.colorType == 3 ? TDIBPaletteEntry{0, 0, 255, 255} : TDIBPaletteEntry{1, 1, 1, 255};
        EXPECT_EQ(png.ToBitmap(TPNGTargetKind::Color32).PixelRGBA(0, 0), expected);
    }
}

TEST(PngLimits, TheRgbaResultIsLimitedBeforeAllocating)
{
    // The limit counts the 32-bit result, whatever depth the file has: a tiny 1-bit file of a huge
    // size is refused at its header, by loading and by decoding into a bitmap alike.
    const std::string limit = " pixels (at most 67108864 pixels are decoded)";
    // Width and height are each 65535, so the 32-bit result would far exceed the limit even though
    // the file holds almost no data.
    const Bytes header65535 = Builder().ihdr(65535, 65535, 1, 0).idat({0, 0}).iend().bytes;
    // The file stays tiny, which shows the refusal comes from the header, not from the amount of
    // data.
    EXPECT_LE(header65535.size(), 80u);
    EXPECT_EQ(loadError(header65535), "PNGFile: picture too large: 65535 x 65535" + limit);

    // A real 16384 x 16384 1-bit picture (32 KB compressed): every row present.
    Bytes rows(size_t(16384) * (1 + 2048), 0);
    // Each row holds a filter byte plus 16384 / 8 = 2048 bytes of 1-bit samples, all zero, so it
    // compresses well below the bound checked next.
    const Bytes big = Builder().ihdr(16384, 16384, 1, 0).idat(rows).iend().bytes;
    // Releases the roughly 32 MB of raw rows before the decoding attempts.
    rows = {};
    EXPECT_LT(big.size(), 100000u);
    EXPECT_EQ(loadError(big), "PNGFile: picture too large: 16384 x 16384" + limit);
    // Native would keep 1 bit per pixel, yet it is refused too, because the limit counts the
    // 32-bit result whatever kind is asked for.
    for (const TPNGTargetKind kind : {TPNGTargetKind::Automatic, TPNGTargetKind::Native, TPNGTargetKind::AlphaMask}) {
        TPNGFile png;
        try {
            png.DecodeMemory(big.data(), big.size(), kind);
            ADD_FAILURE() << "decoded as kind " << int(kind);
        } catch (const EPNGError &e) {
            EXPECT_EQ(std::string(e.what()), "PNGFile: picture too large: 16384 x 16384" + limit);
        }
    }

    // At the limit the header is taken (the made-up data are refused later); one row more is not.
    EXPECT_EQ(loadError(Builder().ihdr(8192, 8192, 1, 0).idat({0, 0}).iend().bytes),
              corrupt("image data end before the last row"));
    // One more row makes 67117056 pixels, over the limit, refused at the header.
    EXPECT_EQ(loadError(Builder().ihdr(8192, 8193, 1, 0).idat({0, 0}).iend().bytes),
              "PNGFile: picture too large: 8192 x 8193" + limit);
}

TEST(PngChunks, OrderAndShapeErrors)
{
    const Bytes palette = {255, 0, 0, 0, 0, 255};
    struct Case {
        const char *what;
        Bytes file;
        std::string message;
    };
    // Each case is a whole file and the exact message loadError must return for it.
    const std::vector<Case> cases = {
        {"IEND before IHDR", Builder().iend().bytes, corrupt("IEND chunk before IHDR")},
        {"IHDR twice", Builder().ihdr(1, 1, 8, 0).ihdr(1, 1, 8, 0).idat({0, 0}).iend().bytes,
         corrupt("a second IHDR chunk")},
        {"IHDR too long", Builder().chunk("IHDR", Bytes(14, 1)).iend().bytes,
         corrupt("IHDR chunk of length 14 (13 expected)")},
        {"width 0", Builder().ihdr(0, 1, 8, 0).idat({0}).iend().bytes, corrupt("width is 0")},
        {"height 0", Builder().ihdr(1, 0, 8, 0).idat({0}).iend().bytes, corrupt("height is 0")},
        {"IDAT before IHDR", Builder().idat({0, 0}).ihdr(1, 1, 8, 0).iend().bytes, corrupt("IDAT chunk before IHDR")},
        {"tRNS before PLTE",
         Builder().ihdr(1, 1, 8, 3).chunk("tRNS", {0}).chunk("PLTE", palette).idat({0, 0}).iend().bytes,
         corrupt("tRNS chunk before PLTE")},
        {"IDAT before PLTE", Builder().ihdr(1, 1, 8, 3).idat({0, 0}).chunk("PLTE", palette).iend().bytes,
         corrupt("palette picture without a PLTE chunk before its image data")},
        {"no PLTE at all", Builder().ihdr(1, 1, 8, 3).idat({0, 0}).iend().bytes,
         corrupt("palette picture without a PLTE chunk before its image data")},
        {"PLTE twice",
         Builder().ihdr(1, 1, 8, 3).chunk("PLTE", palette).chunk("PLTE", palette).idat({0, 0}).iend().bytes,
         corrupt("a second PLTE chunk")},
        {"PLTE in grey", Builder().ihdr(1, 1, 8, 0).chunk("PLTE", palette).idat({0, 0}).iend().bytes,
         corrupt("PLTE chunk in a picture of colour type 0")},
        {"PLTE not 3n", Builder().ihdr(1, 1, 8, 3).chunk("PLTE", {1, 2, 3, 4}).idat({0, 0}).iend().bytes,
         corrupt("PLTE chunk of length 4 is not a whole number of at most 256 entries")},
        {"PLTE over 256", Builder().ihdr(1, 1, 8, 3).chunk("PLTE", Bytes(771, 0)).idat({0, 0}).iend().bytes,
         corrupt("PLTE chunk of length 771 is not a whole number of at most 256 entries")},
        {"tRNS after IDAT", Builder().ihdr(1, 1, 8, 0).idat({0, 0}).chunk("tRNS", {0, 0}).iend().bytes,
         corrupt("tRNS chunk after image data")},
        {"tRNS twice", Builder().ihdr(1, 1, 8, 0).chunk("tRNS", {0, 0}).chunk("tRNS", {0, 0}).idat({0, 0}).iend().bytes,
         corrupt("a second tRNS chunk")},
        {"tRNS grey wrong size", Builder().ihdr(1, 1, 8, 0).chunk("tRNS", {0}).idat({0, 0}).iend().bytes,
         corrupt("tRNS chunk of length 1 in a grey picture (2 expected)")},
        {"tRNS more than palette",
         Builder().ihdr(1, 1, 8, 3).chunk("PLTE", palette).chunk("tRNS", {1, 2, 3}).idat({0, 0}).iend().bytes,
         corrupt("tRNS chunk with 3 entries for a palette of 2")},
        {"IDAT not contiguous",
         [] {
             Builder b;
             const Bytes z = zlibCompress({0, 1});
             // The first three bytes of the zlib stream go in one IDAT, then an ancillary chunk
             // comes between it and the rest.
             b.ihdr(1, 1, 8, 0).chunk("IDAT", Bytes(z.begin(), z.begin() + 3)).chunk("teXt", {65});
             // The rest of the stream as a second IDAT, after the chunk that separates the two.
             b.chunk("IDAT", Bytes(z.begin() + 3, z.end())).iend();
             return b.bytes;
         }(),
         corrupt("IDAT chunks not consecutive")},
        {"no IEND", Builder().ihdr(1, 1, 8, 0).idat({0, 0}).bytes, corrupt("the file ends without an IEND chunk")},
        {"chunk cut short",
         [] {
             Bytes b = Builder().ihdr(1, 1, 8, 0).idat({0, 0}).iend().bytes;
             // An IEND chunk takes 12 bytes (length, type, CRC), so cutting 14 also removes the
             // last two bytes of IDAT's CRC.
             b.resize(b.size() - 14);
             return b;
         }(),
         corrupt("the file ends inside the CRC of chunk IDAT")},
        {"negative length",
         [] {
             Bytes b = Builder().ihdr(1, 1, 8, 0).bytes;
             // A length field with its top bit set, 2147483648, followed only by the IDAT type and
             // no data or CRC.
             b.insert(b.end(), {0x80, 0, 0, 0, 'I', 'D', 'A', 'T'});
             return b;
         }(),
         corrupt("chunk IDAT claims a length of 2147483648")},
        {"unknown compression", Builder().ihdr(1, 1, 8, 0, 1).idat({0, 0}).iend().bytes,
         "PNGFile: Cannor read PNG file: unknown compression method"},
        {"unknown filter method", Builder().ihdr(1, 1, 8, 0, 0, 1).idat({0, 0}).iend().bytes,
         "PNGFile: Cannor read PNG file: unknown filter method"},
        {"unknown interlace", Builder().ihdr(1, 1, 8, 0, 0, 0, 2).idat({0, 0}).iend().bytes,
         "PNGFile: Cannor read PNG file: unknown interlace method"},
        {"filter type 5", Builder().ihdr(1, 1, 8, 0).idat({5, 0}).iend().bytes,
         corrupt("filter type 5 of a row is not 0 to 4")},
        {"too much data", Builder().ihdr(1, 1, 8, 0).idat({0, 0, 0, 0}).iend().bytes,
         "PNGFile: more image data then expected"},
        {"too little data", Builder().ihdr(2, 2, 8, 0).idat({0, 0, 0}).iend().bytes,
         corrupt("image data end before the last row")},
        {"not zlib", Builder().ihdr(1, 1, 8, 0).chunk("IDAT", {1, 2, 3, 4, 5}).iend().bytes,
         "PNGFile: Error with ZLib decompression"},
        {"zlib cut",
         [] {
             const Bytes z = zlibCompress(Bytes(2000, 0));
             // Keeps just the zlib header and two more bytes of a stream that must inflate to 2000
             // bytes, so it never reaches its end.
             return Builder().ihdr(1, 1, 8, 0).chunk("IDAT", Bytes(z.begin(), z.begin() + 4)).iend().bytes;
         }(),
         "PNGFile: EOF not found in ZLib decompression"},
        {"huge picture", Builder().ihdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 6).idat({0}).iend().bytes,
         "PNGFile: picture too large: 2147483647 x 2147483647 pixels (at most 67108864 pixels are decoded)"},
    };
    // Each case uses loadError, so loading and decoding into a bitmap must both give this message.
    for (const auto &c : cases)
        EXPECT_EQ(loadError(c.file), c.message) << c.what;
}

TEST(PngChunks, BitDepthPerColourType)
{
    // Includes depths no colour type allows (0, 3, 5, 32) alongside the valid ones.
    const int depths[] = {0, 1, 2, 3, 4, 5, 8, 16, 32};
    // Colour types 1, 5 and 7 do not exist, so none of their depths is allowed and their refusal
    // names the colour type.
    const std::map<int, std::set<int>> allowed = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}},
                                                  {6, {8, 16}},          {1, {}},      {5, {}},           {7, {}}};
    for (const auto &[colorType, good] : allowed)
        for (int depth : depths) {
            Builder b;
            b.ihdr(1, 1, uint8_t(depth), uint8_t(colorType));
            // A one-entry palette, enough to reach the image data of a palette picture.
            if (colorType == 3)
                b.chunk("PLTE", {1, 2, 3});
            b.idat(Bytes(1 + 8, 0)).iend(); // enough bytes for any format: extra bytes are a later error
            const std::string message = loadError(b.bytes);
            // A good header is refused at most later, for its made-up image data, never as corrupt.
            if (good.count(depth))
                EXPECT_EQ(message.rfind(kCorrupted, 0), std::string::npos)
                    << "type " << colorType << " depth " << depth << ": " << message;
            else if (colorType == 1 || colorType == 5 || colorType == 7)
                EXPECT_EQ(message, corrupt("colour type " + std::to_string(colorType) + " does not exist"));
            else
                EXPECT_EQ(message, corrupt("bit depth " + std::to_string(depth) + " is not allowed for colour type " +
                                           std::to_string(colorType)));
        }
}

TEST(PngChunks, GammaOnlyWithFourBytes)
{
    // The big-endian gAMA value 0x0000AFC8 is 45000.
    TPNGFile png = load(Builder().ihdr(1, 1, 8, 0).chunk("gAMA", {0, 0, 0xAF, 0xC8}).idat({0, 0}).iend().bytes);
    EXPECT_TRUE(png.GammaGiven());
    EXPECT_EQ(png.Gamma(), 45000u);
    // A three-byte gAMA chunk is ignored: GammaGiven() is false and Gamma() reports 45455 instead.
    png = load(Builder().ihdr(1, 1, 8, 0).chunk("gAMA", {0, 0, 1}).idat({0, 0}).iend().bytes);
    EXPECT_FALSE(png.GammaGiven());
    EXPECT_EQ(png.Gamma(), 45455u);
}

TEST(PngChunks, TransparencyOnPicturesWithAlphaIsIgnored)
{
    // Colour type 4 is grey with alpha; each pixel is grey 9 with alpha 200, and the tRNS chunk
    // must not make it transparent.
    TPNGFile png = load(Builder().ihdr(1, 1, 8, 4).chunk("tRNS", {0, 0}).idat({0, 9, 200}).iend().bytes);
    EXPECT_FALSE(png.HasTransparency());
    EXPECT_EQ(png.ToBitmap(TPNGTargetKind::Color32).PixelRGBA(0, 0), (TDIBPaletteEntry{9, 9, 9, 200}));
}

// ---- conversion ---------------------------------------------------------------------------------

TEST(PngConvert, LowDepthGreyBecomesPalettedBitmap)
{
    // 4-bit grey 3x1: 0, 7, 15.
    TPNGFile four = load(Builder().ihdr(3, 1, 4, 0).idat({0, 0x07, 0xF0}).iend().bytes);
    // Without transparency, 4-bit grey decodes natively to a 4-bit paletted bitmap.
    EXPECT_EQ(four.AutomaticKind(), TPNGTargetKind::Native);
    TDIBitmap bmp = four.ToBitmap();
    EXPECT_EQ(bmp.BitsPerPixel(), 4);
    ASSERT_EQ(bmp.Palette.size(), 16u);
    // The grey ramp spreads 0..15 over 0..255 in steps of 17, so entry 7 is 119.
    EXPECT_EQ(bmp.Palette[7], (TDIBPaletteEntry{119, 119, 119, 255}));
    // Packed samples are kept as in the file: 0x07 holds pixels 0 and 7, 0xF0 holds 15 and a zero
    // pad nibble.
    EXPECT_EQ(bmp.Row(0)[0], 0x07);
    EXPECT_EQ(bmp.Row(0)[1], 0xF0);

    // 2-bit grey 5x1: 0,1,2,3,2 widened into 4-bit indices.
    TPNGFile two = load(Builder().ihdr(5, 1, 2, 0).idat({0, 0x1B, 0x80}).iend().bytes);
    // 0x1B packs the 2-bit samples 0, 1, 2, 3 and 0x80 starts with a 2, so the nibbles become
    // 0x01, 0x23 and 0x20 with a zero pad.
    bmp = two.ToBitmap();
    EXPECT_EQ(bmp.BitsPerPixel(), 4);
    ASSERT_EQ(bmp.Palette.size(), 4u);
    // Four grey levels in steps of 85, so entry 1 is 85.
    EXPECT_EQ(bmp.Palette[1], (TDIBPaletteEntry{85, 85, 85, 255}));
    EXPECT_EQ(bmp.Row(0)[0], 0x01);
    EXPECT_EQ(bmp.Row(0)[1], 0x23);
    EXPECT_EQ(bmp.Row(0)[2], 0x20);

    // 1-bit stays 1-bit; 16-bit grey is cut to 8.
    EXPECT_EQ(load(Builder().ihdr(9, 1, 1, 0).idat({0, 0xAA, 0x80}).iend().bytes).ToBitmap().BitsPerPixel(), 1);
    // The 16-bit sample 0x1234 keeps only its high byte, 0x12.
    bmp = load(Builder().ihdr(1, 1, 16, 0).idat({0, 0x12, 0x34}).iend().bytes).ToBitmap();
    EXPECT_EQ(bmp.BitsPerPixel(), 8);
    EXPECT_EQ(bmp.Row(0)[0], 0x12);
}

TEST(PngConvert, AutomaticKindPerColourTypeAndTransparency)
{
    struct Case {
        const char *file;
        TPNGTargetKind kind;
        int bits;
    };
    const Case cases[] = {
        {"basn0g08.png", TPNGTargetKind::Native, 8},   {"basn2c08.png", TPNGTargetKind::Native, 24},
        {"basn3p04.png", TPNGTargetKind::Native, 4},   {"basn4a08.png", TPNGTargetKind::Color32, 32},
        {"basn6a16.png", TPNGTargetKind::Color32, 32}, {"tbbn3p08.png", TPNGTargetKind::Color32, 32},
        {"tp0n2c08.png", TPNGTargetKind::Native, 24},  {"tbrn2c08.png", TPNGTargetKind::Color32, 32},
    };
    // For each file, the table gives the kind Automatic picks and the depth of the bitmap that the
    // default ToBitmap gives.
    for (const auto &c : cases) {
        TPNGFile png;
        png.LoadFromFile(kSuite + "/" + c.file);
        EXPECT_EQ(png.AutomaticKind(), c.kind) << c.file;
        EXPECT_EQ(png.ToBitmap().BitsPerPixel(), c.bits) << c.file;
    }
}

TEST(PngConvert, TransparencyKeysGiveAlpha)
{
    // 16-bit RGB with a key: only the exact 16-bit match is transparent, not one equal in the high byte.
    TPNGFile png = load(Builder()
                            .ihdr(2, 1, 16, 2)
                            .chunk("tRNS", {0x10, 0x01, 0x20, 0x02, 0x30, 0x03})
                            .idat({0, 0x10, 0x01, 0x20, 0x02, 0x30, 0x03, 0x10, 0x00, 0x20, 0x02, 0x30, 0x03})
                            .iend()
                            .bytes);
    // The first pixel equals the key in every 16-bit sample, so it is transparent. The second
    // differs only in the low byte of red (0x1000 against 0x1001), so it stays opaque.
    const TDIBitmap bmp = png.ToBitmap();
    EXPECT_EQ(bmp.PixelRGBA(0, 0).A, 0);
    EXPECT_EQ(bmp.PixelRGBA(1, 0).A, 255);
    // Palette alpha bytes; entries past the tRNS data are opaque.
    png = load(Builder()
                   .ihdr(2, 1, 8, 3)
                   .chunk("PLTE", {10, 20, 30, 40, 50, 60})
                   .chunk("tRNS", {128})
                   .idat({0, 0, 1})
                   .iend()
                   .bytes);
    // Index 0 takes the single tRNS byte, 128; index 1 lies past the tRNS data.
    const TDIBitmap pal = png.ToBitmap();
    EXPECT_EQ(pal.PixelRGBA(0, 0), (TDIBPaletteEntry{10, 20, 30, 128}));
    EXPECT_EQ(pal.PixelRGBA(1, 0), (TDIBPaletteEntry{40, 50, 60, 255}));
    const TDIBitmap pre = png.ToBitmap(TPNGTargetKind::Premultiplied);
    // (10 * 128 + 127) / 255 = 1407 / 255 = 5.
    EXPECT_EQ(pre.Row(0)[0], (10 * 128 + 127) / 255);
    EXPECT_EQ(pre.Row(0)[3], 128);
}

TEST(PngConvert, PremultiplyTable)
{
    // Indexed by alpha first, then colour, as the loops below read it.
    const auto &t = PremultiplyTable();
    for (unsigned a : {0u, 1u, 127u, 128u, 254u, 255u})
        for (unsigned c : {0u, 1u, 100u, 255u})
            EXPECT_EQ(t[a][c], (c * a + 127) / 255) << a << " " << c;
    // Alpha 255 leaves a colour unchanged and alpha 0 clears it, at the two ends of the table.
    EXPECT_EQ(t[255][200], 200);
    EXPECT_EQ(t[0][200], 0);
}

TEST(PngConvert, LoadFileToBitmapAndErrors)
{
    TDIBitmap bmp;
    TPNGFile::LoadFileToBitmap(kSuite + "/basn6a08.png", &bmp);
    EXPECT_EQ(bmp.Width(), 32);
    EXPECT_EQ(bmp.BitsPerPixel(), 32);
    // A null target is a programming error (EInternalError), not a PNG error.
    EXPECT_THROW(TPNGFile::LoadFileToBitmap(kSuite + "/basn6a08.png", nullptr), EInternalError);
    // A missing file is reported as EPNGError, not as a filesystem exception.
    EXPECT_THROW(TPNGFile::LoadFileToBitmap(kSuite + "/no-such-file.png", &bmp), EPNGError);
    TPNGFile empty;
    // Converting an object that never loaded anything is refused.
    EXPECT_THROW(empty.ToBitmap(), EPNGError);
}

// ---- filters -------------------------------------------------------------------------------------

namespace {

// The filters as the format defines them, a byte at a time.
void referenceUnfilter(uint8_t type, uint8_t *row, const uint8_t *prior, size_t size, unsigned bpp)
{
    // a is the byte one pixel to the left, b the byte above, c the byte above-left. Neighbours
    // outside the row count as 0, and a null prior row means the first row.
    for (size_t i = 0; i < size; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prior ? prior[i] : 0,
                  c = (i >= bpp && prior) ? prior[i - bpp] : 0;
        int pred = 0;
        switch (type) {
        case 1:
            pred = a;
            break;
        case 2:
            pred = b;
            break;
        case 3:
            // Computed in int, so 255 + 255 does not wrap before halving.
            pred = (a + b) / 2;
            break;
        case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Ties go to a, then b, then c, in that order.
            pred = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
            break;
        }
        // Type 0 (None) adds nothing.
        default:
            break;
        }
        // The cast reduces the sum modulo 256, as the format requires.
        row[i] = uint8_t(row[i] + pred);
    }
}

} // namespace

TEST(PngFilters, EveryTypeAndPixelSizeMatchesTheDefinition)
{
    // Every pixel size of the format, rows of one pixel and of many, with and without a prior row,
    // random bytes and the extremes where the Paeth distances tie or wrap.
    const auto filter = TPNGHandlers::Instance().Filter(0);
    ASSERT_TRUE(filter);
    // Fixed seed, so the random rows are the same on every run.
    std::mt19937 random(7);
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u})
        for (size_t pixels : {size_t(1), size_t(2), size_t(37)})
            for (int fill = 0; fill < 3; ++fill) {
                const size_t size = pixels * bpp;
                Bytes row(size), prior(size);
                for (size_t i = 0; i < size; ++i) {
                    // Fill 0 is random, fill 1 alternates 0 and 255, and fill 2 is constant 128,
                    // which makes the Paeth distances tie.
                    row[i] = fill == 0 ? uint8_t(random()) : fill == 1 ? uint8_t(i % 2 ? 255 : 0) : 128;
                    prior[i] = fill == 0 ? uint8_t(random()) : fill == 1 ? uint8_t(i % 3 ? 0 : 255) : 128;
                }
                for (uint8_t type = 0; type <= 4; ++type)
                    for (bool withPrior : {false, true}) {
                        Bytes ours = row, expected = row;
                        filter->Unfilter(type, ours.data(), withPrior ? prior.data() : nullptr, size, bpp);
                        referenceUnfilter(type, expected.data(), withPrior ? prior.data() : nullptr, size, bpp);
                        EXPECT_EQ(ours, expected)
                            << "type " << int(type) << " bpp " << bpp << " pixels " << pixels << " fill " << fill
                            << (withPrior ? " with" : " without") << " prior row";
                    }
            }
    Bytes row(4);
    // A filter type past 4 is refused by the handler itself.
    EXPECT_THROW(filter->Unfilter(5, row.data(), nullptr, row.size(), 1), EPNGError);
}

TEST(PngDecode, IntoBitmapForEveryKindAndErrorLeavesNothing)
{
    // A 3x2 palette picture with Sub and Paeth rows, decoded into each kind.
    const Bytes file = Builder()
                           .ihdr(3, 2, 8, 3)
                           .chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90})
                           .chunk("tRNS", {0, 128})
                           .idat({1, 0, 1, 1, 4, 2, 0, 0})
                           .iend()
                           .bytes;
    // The Sub row 0, 1, 1 unfilters to indices 0, 1, 2. The Paeth row 2, 0, 0 gives 2 for its
    // first byte, since all its neighbours are 0. Its second byte has a = 2, b = 1, c = 0, so p =
    // 3 and pa = 1 is the smallest, and it takes 2 + 0. Its third byte has a = 2, b = 2, c = 1, so
    // pa = pb = 1 and the tie goes to a, giving 2 again.
    TPNGFile png;
    // Automatic: the palette has transparency, so straight RGBA.
    TDIBitmap bmp = png.DecodeMemory(file.data(), file.size());
    ASSERT_EQ(bmp.BitsPerPixel(), 32);
    EXPECT_EQ(bmp.PixelRGBA(0, 0), (TDIBPaletteEntry{10, 20, 30, 0}));
    EXPECT_EQ(bmp.PixelRGBA(1, 0), (TDIBPaletteEntry{40, 50, 60, 128}));
    EXPECT_EQ(bmp.PixelRGBA(2, 0), (TDIBPaletteEntry{70, 80, 90, 255}));
    EXPECT_EQ(bmp.PixelRGBA(0, 1), (TDIBPaletteEntry{70, 80, 90, 255})); // Paeth: 2 + up (0)
    // The same object decodes the same file again, now into 8-bit palette indices.
    bmp = png.DecodeMemory(file.data(), file.size(), TPNGTargetKind::Native);
    ASSERT_EQ(bmp.BitsPerPixel(), 8);
    EXPECT_EQ(pixelBytes(bmp), (Bytes{0, 1, 2, 2, 2, 2})); // Paeth picks the left pixel twice
    EXPECT_EQ(bmp.Palette.size(), 3u);
    bmp = png.DecodeMemory(file.data(), file.size(), TPNGTargetKind::AlphaMask);
    // Indices 0 and 1 take tRNS alphas 0 and 128; index 2 has no tRNS entry and is opaque.
    EXPECT_EQ(pixelBytes(bmp), (Bytes{0, 128, 255, 255, 255, 255}));

    // A damaged file: the error of loading, and the object stays empty.
    Bytes damaged = file;
    // 12 bytes are exactly the IEND chunk.
    damaged.resize(damaged.size() - 12); // no IEND
    try {
        png.DecodeMemory(damaged.data(), damaged.size());
        ADD_FAILURE() << "a file without IEND decoded";
    } catch (const EPNGError &e) {
        EXPECT_EQ(std::string(e.what()), corrupt("the file ends without an IEND chunk"));
    }
    // Unlike a successful decode, which keeps the header fields, a failed one clears them, so
    // Width() drops to 0.
    EXPECT_TRUE(png.Empty());
    EXPECT_EQ(png.Width(), 0u);
    // A missing file passed to DecodeFile is also reported as EPNGError.
    EXPECT_THROW(png.DecodeFile(kSuite + "/no-such-file.png"), EPNGError);
}

TEST(PngConvert, LargeBitmapsAreWholeAlignedCopyableMemory)
{
    // From 4 MB on, pixels live in memory of their own aligned for huge pages: every byte up to the
    // last is usable, copies are independent, and sizes just around the threshold work too.
    for (int height : {1023, 1024, 1025, 3000}) {
        TDIBitmap bmp = TDIBitmap::ForOverwrite(1024, height, 32, TDIBAlpha::Straight);
        // If a row takes 1024 x 4 = 4096 bytes, 1023 rows stay just under 4 << 20 bytes, while
        // 1024 rows reach it exactly.
        const size_t bytes = bmp.Stride() * size_t(height);
        ASSERT_EQ(bmp.Pixels().size(), bytes);
        uint8_t *first = bmp.Row(0), *last = bmp.Row(height - 1) + bmp.Stride() - 1;
        *first = 11;
        *last = 22;
        if (bytes >= (size_t(4) << 20)) {
            // Above the threshold the first pixel lies on a 2 MB boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % (uintptr_t(2) << 20), 0u) << height;
        }
        // The copy must own its memory: the write that follows must not reach it.
        TDIBitmap copy = bmp;
        *first = 33;
        EXPECT_EQ(copy.Row(0)[0], 11) << height;
        EXPECT_EQ(copy.Row(height - 1)[copy.Stride() - 1], 22) << height;
        // Built with the plain constructor instead of ForOverwrite, the bitmap must be zeroed up
        // to its very last byte.
        const TDIBitmap zeroed(1024, height, 32);
        EXPECT_EQ(zeroed.Row(height - 1)[zeroed.Stride() - 1], 0) << height;
    }
}

// ---- handler registry ----------------------------------------------------------------------------

TEST(PngHandlers, RegistryRefusesEmptyAndDuplicateHandlers)
{
    // One process-wide registry, so whatever this test adds stays registered for the tests that
    // run after it.
    auto &reg = TPNGHandlers::Instance();
    // Returns the EPNGError text, or an empty string if fn did not throw.
    auto message = [](auto fn) {
        try {
            fn();
        } catch (const EPNGError &e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { reg.AddCompression(nullptr); }), "PNGFile: cannot add an unassigned handler");
    EXPECT_EQ(message([&] { reg.AddFilter(nullptr); }), "PNGFile: cannot add an unassigned handler");
    EXPECT_EQ(message([&] { reg.AddInterlace(nullptr); }), "PNGFile: cannot add an unassigned handler");
    EXPECT_EQ(message([&] { reg.AddCompression(reg.Compression(0)); }),
              "PNGFile: cannot add an compression handler with same byte id");
    EXPECT_EQ(message([&] { reg.AddFilter(reg.Filter(0)); }), "PNGFile: cannot add a filter handler with same byte id");
    EXPECT_EQ(message([&] { reg.AddInterlace(reg.Interlace(1)); }),
              "PNGFile: cannot add an interlace handler with same byte id");
    // No interlace handler is registered under id 2, which is why "unknown interlace" above
    // refuses it.
    EXPECT_EQ(reg.Interlace(2), nullptr);

    // A new interlace method registered under a free id is used by the reader: here one that
    // sends the rows bottom first.
    struct BottomUp : TPNGInterlaceHandler {
        uint8_t ID() const override { return 9; }
        // Two passes; as the checks below show, the first row of data ends up in the bottom row.
        std::vector<Pass> Passes() const override { return {{0, 1, 1, 2}, {0, 0, 1, 2}}; }
    };
    // The id 9 then stays taken for the rest of the process.
    reg.AddInterlace(std::make_shared<BottomUp>());
    // A 1 x 2 grey picture whose data rows hold 11, then 22, in file order.
    TPNGFile png = load(Builder().ihdr(1, 2, 8, 0, 0, 0, 9).idat({0, 11, 0, 22}).iend().bytes);
    const TDIBitmap bmp = png.ToBitmap(TPNGTargetKind::Native);
    EXPECT_EQ(bmp.Row(0)[0], 22);
    EXPECT_EQ(bmp.Row(1)[0], 11);
}

TEST(PngImage, BufferRefusesFormatsItCannotHold)
{
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message, then rethrows so that EXPECT_THROW sees the
                // exception type as well.
                TPNGImage(1, 1, 5, 8);
            } catch (const EPNGError &e) {
                EXPECT_STREQ(e.what(), "PNGFile: Invalid Colortype");
                throw;
            }
        },
        EPNGError);
    EXPECT_THROW(
        {
            try {
                TPNGImage(1, 1, 2, 4);
            } catch (const EPNGError &e) {
                EXPECT_STREQ(e.what(), "PNGFile: Invalid Bitdepth");
                throw;
            }
        },
        EPNGError);
}

// ---- damaged files --------------------------------------------------------------------------------

TEST(PngFuzz, RandomDamageNeverCrashes)
{
    // Fixed seed, so every run applies the same damage.
    std::mt19937 rng(20261212);
    const auto names = suiteFiles(false);
    size_t refused = 0, decoded = 0;
    for (const auto &name : names) {
        const Bytes original = readFileBytes(kSuite + "/" + name);
        for (int round = 0; round < 40; ++round) {
            Bytes damaged = original;
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i)
                damaged[8 + rng() % (damaged.size() - 8)] ^= uint8_t(1u << (rng() % 8));
            if (round % 3 == 0)
                damaged.resize(8 + rng() % (damaged.size() - 8));
            if (round % 2 == 0)
                fixCrcs(damaged); // let the damage through the CRC check into the decoder
            TPNGFile png;
            try {
                png.LoadFromMemory(damaged.data(), damaged.size());
                // Every target kind from 0 to 5 is converted; the bitmaps are discarded, because
                // only crashes and the kind of exception matter here.
                for (int kind = 0; kind <= 5; ++kind)
                    (void)png.ToBitmap(TPNGTargetKind(kind));
                ++decoded;
            } catch (const EPNGError &) {
                ++refused;
            }
        }
    }
    // Both outcomes occur; anything else (a crash, another exception) fails the test.
    EXPECT_GT(refused, 0u);
    // At least one damaged file must still decode completely, so the conversions above actually
    // run.
    EXPECT_GT(decoded, 0u);
}
