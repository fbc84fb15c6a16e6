/*
 * Runs `png decode` on PngSuite pictures. A good file gives raw RGBA bytes equal to the library
 * decoder's 32-bit bitmap, and the command prints the picture's size. Broken files, a missing file
 * and bad arguments each give the listed exit code and message, and no output file is written.
 */
#include "CliRunner.h"
#include "png/PNGImage.h"

#include <gtest/gtest.h>

namespace {
// TW_TESTDATA_DIR is a string literal from the build, joined to the folder name at compile time.
const std::string kSuite = TW_TESTDATA_DIR "/pngsuite";
}

TEST(CliPngDecode, WritesRgbaAndPrintsSize)
{
    testsupport::TempFolder dir;
    const CliResult r = runCli({"png", "decode", kSuite + "/basn6a08.png", "-o", dir.File("out.rgba")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "32x32\n");
    const std::string pixels = readFile(dir.File("out.rgba"));
    // Four bytes per pixel for 32 x 32 pixels.
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    // Exactly the decoder's straight-alpha pixels, top row first.
    TPNGFile png;
    png.LoadFromFile(kSuite + "/basn6a08.png");
    const TDIBitmap bmp = png.ToBitmap(TPNGTargetKind::Color32);
    // The output file must hold exactly the bitmap's pixel bytes, in the same order.
    EXPECT_EQ(pixels, std::string(reinterpret_cast<const char *>(bmp.Pixels().data()), bmp.Pixels().size()));

    // A 16-bit interlaced picture is cut to 8-bit samples.
    const CliResult g = runCli({"png", "decode", kSuite + "/basi0g16.png", "--output", dir.File("g.rgba")});
    ASSERT_EQ(g.exitCode, 0) << g.err;
    // Even 16-bit grey comes out at four bytes per pixel.
    EXPECT_EQ(readFile(dir.File("g.rgba")).size(), 32u * 32u * 4u);
}

TEST(CliPngDecode, ErrorsLeaveNoOutput)
{
    testsupport::TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart;
    };
    // Exit code 1 is for unreadable or corrupt pictures; 2 is for bad arguments.
    const std::vector<Case> cases = {
        {{"png", "decode", kSuite + "/xcsn0g01.png", "-o", dir.File("a.rgba")},
         1,
         "Invalid PNG: File corrupted: CRC of chunk IDAT is wrong"},
        {{"png", "decode", kSuite + "/xdtn0g01.png", "-o", dir.File("a.rgba")},
         1,
         "PNGFile: EOF not found in ZLib decompression"},
        {{"png", "decode", dir.File("missing.png"), "-o", dir.File("a.rgba")}, 1, "cannot open"},
        {{"png", "decode", kSuite + "/basn0g01.png"}, 2, "-o"},
        {{"png", "decode", "-o", dir.File("a.rgba")}, 2, "PNG file"},
        {{"png", "decode", kSuite + "/basn0g01.png", "-o", dir.File("a.rgba"), "--bogus"}, 2, "--bogus"},
    };
    for (const auto &c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    }
    // Every case names a.rgba. readFile throws when it is missing, so no case created it.
    EXPECT_THROW(readFile(dir.File("a.rgba")), std::runtime_error);
}
