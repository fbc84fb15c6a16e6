// Decoding filters against reference data made by other tools (ImageMagick/libtiff/libpng, see
// filter_data/make_fixtures.sh) and against hand-computed cases for the edges.
#include "pdf/PDFDecoders.h"
#include "pdf/PDFObjects.h"
#include "pdf/PDFStreams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

std::string fixture(const std::string &name)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/pdf/filter_data/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The raster of a binary PBM ("P4"), rows padded to bytes, 1 = black.
std::string pbmRaster(const std::string &pbm, int &width, int &height)
{
    std::size_t pos = 0;
    auto word = [&] {
        while (pos < pbm.size() && std::isspace(static_cast<unsigned char>(pbm[pos])))
            ++pos;
        std::size_t start = pos;
        while (pos < pbm.size() && !std::isspace(static_cast<unsigned char>(pbm[pos])))
            ++pos;
        return pbm.substr(start, pos - start);
    };
    EXPECT_EQ(word(), "P4");
    width = std::stoi(word());
    height = std::stoi(word());
    return pbm.substr(pos + 1);
}

std::string invert(std::string bits)
{
    for (char &c : bits)
        c = static_cast<char>(~c);
    return bits;
}

} // namespace

TEST(FilterCCITT, Group4MatchesImageMagickRaster)
{
    int w = 0, h = 0;
    const std::string expected = pbmRaster(fixture("ccitt.pbm"), w, h);
    pdfdecode::CCITTParams p;
    p.k = -1;
    p.columns = w;
    p.rows = h;
    // PDF's default BlackIs1=false: 0 bits are black, the inverse of PBM.
    EXPECT_EQ(pdfdecode::ccittFaxDecode(fixture("ccitt_g4.bin"), p), invert(expected));
    p.blackIs1 = true;
    EXPECT_EQ(pdfdecode::ccittFaxDecode(fixture("ccitt_g4.bin"), p), expected);
    // Without "Rows" the end-of-block code ends the image.
    p.rows = 0;
    EXPECT_EQ(pdfdecode::ccittFaxDecode(fixture("ccitt_g4.bin"), p), expected);
}

TEST(FilterCCITT, Group3OneDimensionalWithEndOfLine)
{
    int w = 0, h = 0;
    const std::string expected = pbmRaster(fixture("ccitt.pbm"), w, h);
    for (bool aligned : {true, false}) {
        pdfdecode::CCITTParams p;
        p.k = 0;
        p.columns = w;
        p.rows = h;
        p.endOfLine = true;
        p.encodedByteAlign = aligned;
        p.blackIs1 = true;
        EXPECT_EQ(pdfdecode::ccittFaxDecode(fixture("ccitt_g3.bin"), p), expected) << aligned;
    }
}

TEST(FilterCCITT, HandCodedRowsAndErrors)
{
    // Row of 8: white 3 (1000), black 2 (11), white 3 (1000) = 1000 11 1000 -> bits 10001110 00...
    pdfdecode::CCITTParams p;
    p.k = 0;
    p.columns = 8;
    p.rows = 1;
    EXPECT_EQ(pdfdecode::ccittFaxDecode(std::string("\x8E\x00", 2), p), std::string("\xE7", 1));
    // G4 of the same row over an all-white reference: H(001) W3 B2, then V0 for the final change.
    p.k = -1;
    // 001 1000 11 | V0 = 1  -> 0011 0001 1100 0000 (the last change b1 = columns after the row)
    EXPECT_EQ(pdfdecode::ccittFaxDecode(std::string("\x31\xC0", 2), p), std::string("\xE7", 1));

    // Runs past the row, codes that do not exist and empty data fail with the filter's message.
    const std::string bad[] = {std::string("\x00\x01\x00\x00", 4), std::string(), std::string("\xFF\xFF", 2)};
    p.k = 0;
    p.columns = 2;
    for (const auto &data : bad) {
        try {
            pdfdecode::ccittFaxDecode(data, p);
            ADD_FAILURE() << "no error";
        } catch (const EPDFDecodeError &e) {
            EXPECT_STREQ(e.what(), "CCITTFax Decoding failed.");
        }
    }
}

TEST(FilterFlate, PngPredictorMatchesLibpng)
{
    pdfdecode::PredictorParams p{15, 3, 8, 37};
    EXPECT_TRUE(pdfdecode::flateDecode(fixture("photo_pngpred.bin"), p) == fixture("photo.rgb"));
}

TEST(FilterFlate, TiffPredictorMatchesLibtiff)
{
    pdfdecode::PredictorParams p{2, 3, 8, 37};
    EXPECT_TRUE(pdfdecode::flateDecode(fixture("photo_tiffpred.bin"), p) == fixture("photo.rgb"));
}

TEST(FilterFlate, EveryPngRowFilterByHand)
{
    // Two colours, 8 bits, 2 columns: 4 bytes a row; previous row (10 20 30 40).
    struct Case {
        int type;
        std::string row;      // filtered bytes after the type byte
        std::string expected; // second row after undoing the filter
    };
    const std::string first("\x0A\x14\x1E\x28", 4);
    const Case cases[] = {
        {0, std::string("\x01\x02\x03\x04", 4), std::string("\x01\x02\x03\x04", 4)},
        {1, std::string("\x01\x02\x03\x04", 4), std::string("\x01\x02\x04\x06", 4)}, // + left
        {2, std::string("\x01\x02\x03\x04", 4), std::string("\x0B\x16\x21\x2C", 4)}, // + up
        {3, std::string("\x01\x02\x03\x04", 4), std::string("\x06\x0C\x15\x1E", 4)}, // + avg
        {4, std::string("\x01\x02\x03\x04", 4), std::string("\x0B\x16\x21\x2C", 4)}, // Paeth
    };
    for (const auto &c : cases) {
        std::string raw = std::string(1, '\0') + first + std::string(1, char(c.type)) + c.row;
        const std::string deflated = TPDFSCFlate::Deflate(raw);
        const std::string out = pdfdecode::flateDecode(deflated, {12, 2, 8, 2});
        EXPECT_EQ(out, first + c.expected) << "filter type " << c.type;
    }
    // TIFF predictor on 4-bit samples: each nibble adds the one to its left.
    const std::string nibbles = TPDFSCFlate::Deflate(std::string("\x12\x34", 2));
    EXPECT_EQ(pdfdecode::flateDecode(nibbles, {2, 1, 4, 4}), std::string("\x13\x6A", 2));
    // An unknown PNG filter type and corrupt zlib data fail.
    EXPECT_THROW(pdfdecode::flateDecode(TPDFSCFlate::Deflate(std::string("\x07\x01\x02", 3)), {12, 1, 8, 2}),
                 EPDFDecodeError);
    try {
        pdfdecode::flateDecode("not zlib data at all");
        ADD_FAILURE();
    } catch (const EPDFDecodeError &e) {
        EXPECT_STREQ(e.what(), "Error with PDF FlateDecode filter");
    }
}

TEST(FilterLZW, MatchesLibtiffAndTheReferenceExample)
{
    // ImageMagick writes LZW TIFF strips with horizontal differencing.
    EXPECT_TRUE(pdfdecode::lzwDecode(fixture("photo_lzw.bin"), 1, {2, 3, 8, 37}) == fixture("photo.rgb"));
    // The example of the PDF reference: "-----A---B" with EarlyChange 1.
    const std::string example("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
    EXPECT_EQ(pdfdecode::lzwDecode(example), "-----A---B");
    try {
        pdfdecode::lzwDecode(std::string("\x80\x0B\xFF\xFF\xFF", 5)); // a code far beyond the table
        ADD_FAILURE();
    } catch (const EPDFDecodeError &e) {
        EXPECT_STREQ(e.what(), "LZW Decoding failed.");
    }
}

TEST(FilterASCII85, DecodesAndRejects)
{
    EXPECT_TRUE(pdfdecode::ascii85Decode(fixture("photo_a85.txt")) == fixture("photo.rgb"));
    struct Case {
        const char *input;
        std::string expected;
    };
    const Case good[] = {
        {"87cURD]i,\"Ebo80~>", "Hello World!"},
        {"z~>", std::string(4, '\0')},
        {"<~9jqo^~>", "Man "},
        {"9jqo~>", "Man"},      // final partial group
        {"9j qo\n^~>", "Man "}, // white space anywhere
        {"", ""},
    };
    for (const auto &c : good)
        EXPECT_EQ(pdfdecode::ascii85Decode(c.input), c.expected) << c.input;
    for (const char *bad : {"9jqo{~>", "9~>", "s8W-\"~>", "9jzqo~>"}) {
        try {
            pdfdecode::ascii85Decode(bad);
            ADD_FAILURE() << bad;
        } catch (const EPDFDecodeError &e) {
            EXPECT_EQ(std::string(e.what()).rfind("ASCII85Decode:", 0), 0u) << e.what();
        }
    }
}

TEST(FilterRunLength, MatchesPackBitsAndRejectsTruncation)
{
    EXPECT_TRUE(pdfdecode::runLengthDecode(fixture("photo_packbits.bin")) == fixture("photo.rgb"));
    EXPECT_EQ(pdfdecode::runLengthDecode(std::string("\x02"
                                                     "abc"
                                                     "\xFD"
                                                     "x"
                                                     "\x80"
                                                     "ignored",
                                                     14)),
              "abcxxxx");
    const std::pair<std::string, const char *> bad[] = {
        {std::string("\x05"
                     "ab",
                     3),
         "RunLengthDecode: corrupt data (1)."},
        {std::string("\x00"
                     "a"
                     "\xFE",
                     3),
         "RunLengthDecode: corrupt data (2)."},
    };
    for (const auto &[data, message] : bad) {
        try {
            pdfdecode::runLengthDecode(data);
            ADD_FAILURE() << message;
        } catch (const EPDFDecodeError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(FilterDCT, MatchesImageMagickPixelsAndRejectsGarbage)
{
    int w = 0, h = 0, c = 0;
    const std::string pixels = pdfdecode::dctDecodeToBytes(fixture("photo.jpg"), &w, &h, &c);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(c, 3);
    const std::string expected = fixture("photo_jpg.rgb");
    ASSERT_EQ(pixels.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        worst = std::max(
            worst, std::abs(int(static_cast<unsigned char>(pixels[i])) - int(static_cast<unsigned char>(expected[i]))));
    EXPECT_LE(worst, 2); // both use libjpeg; only the IDCT variant may differ
    EXPECT_THROW(pdfdecode::dctDecode("\xFF\xD8 not a jpeg"), EPDFDecodeError);
    EXPECT_THROW(pdfdecode::dctDecode(fixture("photo.jpg").substr(0, 100)), EPDFDecodeError);
}

TEST(FilterRegistry, DecodersAreRegisteredUnderTheirNames)
{
    TPDFDictionary parms;
    parms.AddInteger("Predictor", 15);
    parms.AddInteger("Colors", 3);
    parms.AddInteger("Columns", 37);
    EXPECT_TRUE(PDFDecode("FlateDecode", fixture("photo_pngpred.bin"), &parms) == fixture("photo.rgb"));
    EXPECT_EQ(PDFDecode("ASCIIHexDecode", "48 65 6C6c 6F>", nullptr), "Hello");
    parms.Set("Predictor", std::make_unique<TPDFInteger>(2));
    EXPECT_TRUE(PDFDecode("LZWDecode", fixture("photo_lzw.bin"), &parms) == fixture("photo.rgb"));
    // Encoding stays with the writer's deflate: round trip through the registry.
    EXPECT_EQ(PDFDecode("FlateDecode", PDFEncode("FlateDecode", "round trip"), nullptr), "round trip");
}

// Random garbage never crashes a decoder and fails only with the decoder's own error.
TEST(FilterRobustness, RandomInputFailsCleanly)
{
    std::mt19937 rng(8);
    pdfdecode::CCITTParams g4;
    g4.k = -1;
    g4.columns = 64;
    pdfdecode::CCITTParams g3;
    g3.k = 4;
    g3.columns = 64;
    for (int round = 0; round < 300; ++round) {
        std::string data(rng() % 200, '\0');
        for (char &c : data)
            c = static_cast<char>(rng());
        auto attempt = [&](auto &&fn) {
            try {
                fn();
            } catch (const EPDFDecodeError &) {
            }
        };
        attempt([&] { pdfdecode::flateDecode(data, {12, 1, 8, 3}); });
        attempt([&] { pdfdecode::lzwDecode(data); });
        attempt([&] { pdfdecode::ascii85Decode(data); });
        attempt([&] { pdfdecode::runLengthDecode(data); });
        attempt([&] { pdfdecode::ccittFaxDecode(data, g4); });
        attempt([&] { pdfdecode::ccittFaxDecode(data, g3); });
        attempt([&] { pdfdecode::dctDecode(data); });
    }
    SUCCEED();
}
