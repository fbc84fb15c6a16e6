// tallywise-cli pdf demo: the documents it writes are checked by independent PDF tools
// (qpdf, and poppler's pdfinfo, pdffonts, pdftotext and pdftoppm) in every save and encryption mode.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Result of one external tool run; exitCode stays -1 when the tool could not be started or was
// killed by a signal, so any check for 0 fails then.
struct ToolResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs a tool found on PATH (no shell) with its output captured.
ToolResult RunTool(const testsupport::TempFolder &, std::vector<std::string> args)
{
    const testsupport::ProcessResult r = testsupport::RunProcess(args, {}, true);
    // A tool killed by a signal counts as failed, as a start failure does.
    return {r.ExitCode >= 128 ? -1 : r.ExitCode, r.Out, r.Err};
}

// One save/encryption combination: classic picks the expected header version (1.3 rather than
// 1.5), and encryption is null for an unencrypted file or the key length in bits, which the checks
// below map to qpdf's revision number.
struct Mode {
    const char *name;
    std::vector<std::string> options;
    bool classic;
    const char *encryption; // nullptr, "40" or "128"
};

// Lets GoogleTest print a Mode by its name in failure messages and test listings instead of as raw
// bytes.
void PrintTo(const Mode &mode, std::ostream *out) { *out << mode.name; }

// Run once per Mode listed in INSTANTIATE_TEST_SUITE_P below.
class PdfDemo : public ::testing::TestWithParam<Mode> {};

TEST_P(PdfDemo, ValidForIndependentReaders)
{
    const Mode &mode = GetParam();
    testsupport::TempFolder dir;
    const std::string pdf = dir.File("demo.pdf");
    std::vector<std::string> args{"pdf", "demo", "-o", pdf};
    // The mode's options follow "-o FILE", e.g. {"--classic", "--encrypt", "40"} for
    // ClassicRc4_40.
    args.insert(args.end(), mode.options.begin(), mode.options.end());
    const CliResult cli = runCli(args);
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_NE(cli.out.find("55 pages"), std::string::npos);
    const std::string bytes = readFile(pdf);
    // The first eight bytes are the version header alone, so "%PDF-1.3" is compared exactly.
    EXPECT_EQ(bytes.substr(0, 8), mode.classic ? "%PDF-1.3" : "%PDF-1.5");

    const ToolResult check = RunTool(dir, {"qpdf", "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;

    const ToolResult info = RunTool(dir, {"pdfinfo", pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Producer:        Vantorell PDF Printer"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Pages:           55"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Title:           Tallywise PDF demo"), std::string::npos) << info.out;
    // pdfinfo must report encryption exactly when the mode asks for it.
    EXPECT_NE(info.out.find(mode.encryption ? "Encrypted:       yes" : "Encrypted:       no"), std::string::npos);
    EXPECT_EQ(info.err, "");

    const ToolResult fonts = RunTool(dir, {"pdffonts", pdf});
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
    // Each name ends in a space so that "LiberationSans " is not satisfied by
    // "LiberationSans-Bold" or other variants.
    for (const char *font : {"LiberationSans ", "LiberationSans-Bold ", "LiberationSans-Italic ",
                             "LiberationSans-BoldItalic ", "LiberationSerif ", "LiberationMono ", "DejaVuSans "})
        EXPECT_NE(fonts.out.find(font), std::string::npos) << font << "\n" << fonts.out;
    // At least one font must be embedded as a CID TrueType font with Identity-H encoding (text
    // outside Windows-1252), and one as a simple TrueType font with WinAnsi encoding.
    EXPECT_NE(fonts.out.find("CID TrueType      Identity-H       yes"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("TrueType          WinAnsi"), std::string::npos);

    // Text in reading order, also outside Windows-1252.
    const ToolResult text = RunTool(dir, {"pdftotext", "-f", "1", "-l", "1", pdf, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> order{"Tallywise PDF demo: fonts",
                                         "Arial 12 pt: The quick brown fox jumps over the lazy dog.",
                                         "Arial bold: Cash sheet total \xE2\x82\xAC 1.234,56",
                                         "Times New Roman 14 pt: Z\xC3\xA4hlung f\xC3\xBCr Kasse 3",
                                         "\xC5\x81\xC3\xB3\x64\xC5\xBA, \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1, "
                                         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                                         "Tahoma 24 pt",
                                         "Amount:"};
    // Each search starts where the last match ended, so the lines must appear in this order; a
    // missing line leaves the position unchanged, so the lines after it are still checked.
    size_t at = 0;
    for (const std::string &line : order) {
        const size_t found = text.out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text.out;
        if (found != std::string::npos)
            at = found + line.size();
    }
    // -layout keeps the table's columns on page 5, so the total is found as one line with its
    // label.
    const ToolResult table = RunTool(dir, {"pdftotext", "-layout", "-f", "5", "-l", "5", pdf, "-"});
    EXPECT_NE(table.out.find("Counting 5"), std::string::npos);
    EXPECT_NE(table.out.find("Total: \xE2\x82\xAC 12923,47"), std::string::npos) << table.out;

    // Every page renders without complaint.
    const ToolResult render = RunTool(dir, {"pdftoppm", "-r", "12", "-png", pdf, dir.File("page")});
    EXPECT_EQ(render.exitCode, 0);
    EXPECT_EQ(render.err, "");
    // pdftoppm writes one PNG per page, each named with the "page-" prefix; demo.pdf and plain.pdf
    // in the same folder do not match, so the count equals the number of rendered pages.
    int pages = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().filename().string().rfind("page-", 0) == 0)
            ++pages;
    EXPECT_EQ(pages, 55);

    if (mode.encryption) {
        EXPECT_NE(bytes.find("/Filter/Standard"), std::string::npos);
        // Encrypted strings do not appear in clear in the file, so the title text must be absent
        // from the raw bytes even though pdfinfo shows it.
        EXPECT_EQ(bytes.find("Tallywise PDF demo"), std::string::npos); // the title is enciphered
        const ToolResult encryption = RunTool(dir, {"qpdf", "--show-encryption", pdf});
        // A 40-bit key must show as revision 2 and a 128-bit key as revision 3.
        EXPECT_NE(encryption.out.find(std::string("R = ") + (std::string(mode.encryption) == "40" ? "2" : "3")),
                  std::string::npos)
            << encryption.out;
        const std::string plain = dir.File("plain.pdf");
        // The decrypted copy must read as unencrypted, keep its title and pass qpdf's check,
        // showing that decryption yields a complete document.
        const ToolResult decrypt = RunTool(dir, {"qpdf", "--decrypt", pdf, plain});
        EXPECT_EQ(decrypt.exitCode, 0) << decrypt.err;
        const ToolResult plainInfo = RunTool(dir, {"pdfinfo", plain});
        EXPECT_NE(plainInfo.out.find("Encrypted:       no"), std::string::npos);
        EXPECT_NE(plainInfo.out.find("Title:           Tallywise PDF demo"), std::string::npos);
        const ToolResult plainCheck = RunTool(dir, {"qpdf", "--check", plain});
        EXPECT_EQ(plainCheck.exitCode, 0) << plainCheck.out;
    }
}

// The six modes cover each pairing of compressed or classic saving with no, 40-bit or 128-bit
// encryption; the lambda makes each mode's name the test name suffix, so names must be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Modes, PdfDemo,
                         ::testing::Values(Mode{"Compressed", {}, false, nullptr},
                                           Mode{"Classic", {"--classic"}, true, nullptr},
                                           Mode{"CompressedRc4_40", {"--encrypt", "40"}, false, "40"},
                                           Mode{"CompressedRc4_128", {"--encrypt", "128"}, false, "128"},
                                           Mode{"ClassicRc4_40", {"--classic", "--encrypt", "40"}, true, "40"},
                                           Mode{"ClassicRc4_128", {"--classic", "--encrypt", "128"}, true, "128"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Bad or missing options exit with 2 and name the problem; a file that cannot be written exits
// with 1; --help exits with 0.
TEST(PdfDemoUsage, BadOptionsAreUsageErrors)
{
    testsupport::TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"pdf", "demo"}, "missing -o FILE"},
        {{"pdf", "demo", "-o", dir.File("x.pdf"), "--encrypt", "64"}, "--encrypt takes 40 or 128"},
        {{"pdf", "demo", "-o", dir.File("x.pdf"), "--colour"}, "--colour"},
    };
    // Each case must exit with 2 and its message must appear somewhere in standard error.
    for (const auto &c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A folder that does not exist is a run-time failure (1), not a usage error (2).
    const CliResult missing = runCli({"pdf", "demo", "-o", dir.File("no/such/folder/x.pdf")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot write"), std::string::npos) << missing.err;
    const CliResult help = runCli({"pdf", "demo", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--encrypt BITS"), std::string::npos);
}

} // namespace
