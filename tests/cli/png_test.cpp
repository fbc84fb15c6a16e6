#include "CliRunner.h"

#include <gtest/gtest.h>

namespace {
const std::string kSuite = TW_TESTDATA_DIR "/pngsuite";
}

TEST(CliPngDecode, WritesRgbaAndPrintsSize)
{
    TempDir dir;
    const CliResult r = runCli({"png", "decode", kSuite + "/basn6a08.png", "-o", dir.file("out.rgba")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "32x32\n");
    const std::string pixels = readFile(dir.file("out.rgba"));
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    // basn6a08: red rises along x in the top row and alpha rises with it; the first pixel is clear.
    EXPECT_EQ(static_cast<uint8_t>(pixels[3]), 0);
    EXPECT_GT(static_cast<uint8_t>(pixels[31 * 4]), static_cast<uint8_t>(pixels[0]));

    // A 16-bit interlaced picture is cut to 8-bit samples.
    const CliResult g = runCli({"png", "decode", kSuite + "/basi0g16.png", "--output", dir.file("g.rgba")});
    ASSERT_EQ(g.exitCode, 0) << g.err;
    EXPECT_EQ(readFile(dir.file("g.rgba")).size(), 32u * 32u * 4u);
}

TEST(CliPngDecode, ErrorsLeaveNoOutput)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart;
    };
    const std::vector<Case> cases = {
        {{"png", "decode", kSuite + "/xcsn0g01.png", "-o", dir.file("a.rgba")}, 1, "Invalid PNG: File corrupted"},
        {{"png", "decode", kSuite + "/xdtn0g01.png", "-o", dir.file("a.rgba")}, 1,
         "PNGFile: EOF not found in ZLib decompression"},
        {{"png", "decode", dir.file("missing.png"), "-o", dir.file("a.rgba")}, 1, "cannot open"},
        {{"png", "decode", kSuite + "/basn0g01.png"}, 2, "-o"},
        {{"png", "decode", "-o", dir.file("a.rgba")}, 2, "PNG file"},
        {{"png", "decode", kSuite + "/basn0g01.png", "-o", dir.file("a.rgba"), "--bogus"}, 2, "--bogus"},
    };
    for (const auto &c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(dir.file("a.rgba")), "");
}
