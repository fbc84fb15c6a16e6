// tallywise-cli pdf info / pdf render, and the promise that every document our own writer makes
// (the `pdf demo` document classic, compressed and encrypted) renders the same as poppler's
// pdftoppm at the same resolution, apart from anti-aliasing.
//
// The measure (grey images at 50 dpi, both blurred with a 3 x 3 box so that anti-aliasing and
// sub-pixel placement count little): mean absolute difference <= 3.5 of 255, and at most 1% of the
// pixels differ by more than 64. (The edges of enlarged 1-bit image cells fall one pixel apart
// where poppler rounds differently; everything else differs by less than 1 on average.)
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A grey image as readPgm returns it: width times height one-byte samples, row by row from the
// top. A file that cannot be read comes back with width and height 0 and no pixels.
struct Grey {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// A binary PGM ("P5", maxval 255).
Grey readPgm(const std::string &path)
{
    Grey g;
    // readFile throws std::runtime_error when the file is missing, so a missing render fails the
    // test here rather than giving an empty image.
    const std::string bytes = readFile(path);
    std::size_t pos = 0;
    // Skips whitespace and '#' comments (each up to the end of its line), then returns the next
    // run of non-space bytes. At the end of the data it returns an empty string.
    auto word = [&] {
        while (pos < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        const std::size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos])))
            ++pos;
        return bytes.substr(start, pos - start);
    };
    if (word() != "P5")
        return g;
    // std::stoi throws std::invalid_argument when the header word is not a number, so a malformed
    // size ends the test with an exception.
    g.width = std::stoi(word());
    g.height = std::stoi(word());
    // Only maxval 255 is accepted, so each sample is exactly one byte.
    if (word() != "255")
        return {};
    // The format allows exactly one whitespace byte after maxval. The samples start right after it
    // and may themselves look like whitespace, which is why word() is not used here.
    ++pos;
    // The product is taken in size_t so large sizes do not overflow int. For example, a 72 x 144
    // image needs 10368 bytes after the header. Bytes beyond that are ignored.
    if (bytes.size() < pos + std::size_t(g.width) * g.height)
        return {};
    g.pixels.assign(bytes.begin() + static_cast<long>(pos),
                    bytes.begin() + static_cast<long>(pos) + g.width * g.height);
    return g;
}

// A 3 x 3 box mean that counts only neighbours inside the image: a corner averages 4 pixels, an
// edge pixel 6, the rest 9. The division truncates. For example, a 0 pixel among eight 255s
// becomes 2040 / 9 = 226.
Grey blur(const Grey &g)
{
    // A copy, so the size and dimensions match; every pixel is then overwritten. For an empty
    // image the loops do not run.
    Grey out = g;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < g.height && xx >= 0 && xx < g.width) {
                        sum += g.pixels[std::size_t(yy) * g.width + xx];
                        ++n;
                    }
                }
            out.pixels[std::size_t(y) * g.width + x] = static_cast<unsigned char>(sum / n);
        }
    return out;
}

// The shell's `command -v` exits 0 only when pdftoppm is on the PATH.
bool havePoppler() { return std::system("command -v pdftoppm >/dev/null 2>&1") == 0; }

} // namespace

TEST(CliPdfRead, InfoShowsVersionPagesBoxesAndEncryption)
{
    testsupport::TempFolder dir;
    struct Case {
        std::vector<std::string> demoArgs;
        std::string version, encryption;
    };
    // Checked once. Without qpdf the AES copies are skipped and the other cases still run.
    const bool haveQpdf = std::system("command -v qpdf >/dev/null 2>&1") == 0;
    struct Copy {
        std::string qpdfEncryption, encryption;
    };
    // AES copies of the plain demo made by qpdf, when it is installed.
    const Copy copies[] = {
        {"128 --use-aes=y", "Encryption: AES-128, revision 4, 128-bit key, empty user password"},
        {"256", "Encryption: AES-256, revision 6, 256-bit key, empty user password"},
    };
    for (const auto &c : copies) {
        if (!haveQpdf)
            break;
        // The plain demo is written again on each pass, to the same path.
        ASSERT_EQ(runCli({"pdf", "demo", "-o", dir.File("plain.pdf")}).exitCode, 0);
        // qpdf encrypts with an empty user password ('') and the owner password "own". The key
        // length and options come from the table.
        ASSERT_EQ(std::system(("qpdf --encrypt '' own " + c.qpdfEncryption + " -- " + dir.File("plain.pdf") + " " +
                               dir.File("aes.pdf"))
                                  .c_str()),
                  0);
        const CliResult info = runCli({"pdf", "info", dir.File("aes.pdf")});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        // The trailing newline makes the whole line match, not just its start.
        EXPECT_NE(info.out.find(c.encryption + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Pages: 55\n"), std::string::npos) << info.out;
    }
    // The default demo is version 1.5 and --classic is 1.3. --encrypt 40 and 128 give RC4 at
    // revisions 2 and 3.
    const Case cases[] = {
        {{}, "Version: 1.5", "Encryption: none"},
        {{"--classic"}, "Version: 1.3", "Encryption: none"},
        {{"--encrypt", "40"}, "Version: 1.5", "Encryption: RC4, revision 2, 40-bit key, empty user password"},
        {{"--encrypt", "128"}, "Version: 1.5", "Encryption: RC4, revision 3, 128-bit key, empty user password"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"pdf", "demo", "-o", dir.File("demo.pdf")};
        args.insert(args.end(), c.demoArgs.begin(), c.demoArgs.end());
        ASSERT_EQ(runCli(args).exitCode, 0);
        const CliResult info = runCli({"pdf", "info", dir.File("demo.pdf")});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find(c.version + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Pages: 55\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(c.encryption + "\n"), std::string::npos) << info.out;
        // The last page is checked for its box and for rotation 0.
        EXPECT_NE(info.out.find("Page 55: box 0 0 595.27 841.89, rotation 0\n"), std::string::npos) << info.out;
    }
}

TEST(CliPdfRead, RotatedPageRendersWithWidthAndHeightSwapped)
{
    testsupport::TempFolder dir;
    // A classic one-page file turned by 90 degrees.
    std::string pdf = "%PDF-1.4\n";
    // The byte offset of each object, recorded before it is appended, feeds the xref table.
    std::vector<std::size_t> offsets;
    // Objects are numbered from 1 in call order, so the four calls below must stay in this order
    // to match the references 1 0 R, 2 0 R, 3 0 R and 4 0 R.
    auto object = [&](const std::string &body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // A 144 x 72 point landscape box, turned by 90 degrees.
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 72] /Rotate 90 /Contents 4 0 R >>");
    // /Length 14 is the byte count of "0 0 72 36 re f", which fills a 72 x 36 rectangle at the
    // bottom-left corner. Changing the content means changing the length.
    object("<< /Length 14 >>\nstream\n0 0 72 36 re f\nendstream");
    // startxref must give the offset of the "xref" keyword, so it is taken before the table is
    // added.
    const std::size_t xref = pdf.size();
    // Five entries: the free entry 0 and objects 1 to 4. Each entry is exactly 20 bytes.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        // A 10-digit zero-padded offset, generation 00000 and "n" for in use. The closing " \n"
        // keeps the entry at 20 bytes.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    writeFile(dir.File("rotated.pdf"), pdf);
    const CliResult info = runCli({"pdf", "info", dir.File("rotated.pdf")});
    EXPECT_NE(info.out.find("Page 1: box 0 0 144 72, rotation 90\n"), std::string::npos) << info.out;
    // At 72 dpi one pixel is one point, so the turned 144 x 72 page becomes 72 pixels wide and 144
    // high.
    const CliResult r = runCli({"pdf", "render", dir.File("rotated.pdf"), "-r", "72", "-o", dir.File("r.pgm")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Grey g = readPgm(dir.File("r.pgm"));
    EXPECT_EQ(g.width, 72);
    EXPECT_EQ(g.height, 144);
    // The box at the page's bottom-left is now at the top-left: 36 wide, 72 high.
    EXPECT_EQ(g.pixels[std::size_t(10) * g.width + 10], 0);
    // x 50 lies past the box's 36-pixel width and y 100 below its 72-pixel height, so the pixel
    // stays white.
    EXPECT_EQ(g.pixels[std::size_t(100) * g.width + 50], 255);
}

TEST(CliPdfRead, PasswordsOpenEncryptedDocuments)
{
    // AES-128 and AES-256 copies with a user and an owner password, made by qpdf: without the
    // password they are refused with the reason; with either password (read from standard input)
    // they open, say which one opened them, and page 1 draws exactly as the plain copy's.
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed";
    testsupport::TempFolder dir;
    ASSERT_EQ(runCli({"pdf", "demo", "-o", dir.File("plain.pdf")}).exitCode, 0);
    // Page 1 of the plain copy at 40 dpi is the reference that both locked copies must match.
    const CliResult plain = runCli({"pdf", "render", dir.File("plain.pdf"), "-r", "40", "-o", dir.File("plain.pgm")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const Grey reference = readPgm(dir.File("plain.pgm"));
    // Each string is passed to qpdf unchanged, as its key length and options.
    for (const std::string encryption : {"128 --use-aes=y", "256"}) {
        const std::string file = dir.File("locked.pdf");
        // The user password is "us3r" and the owner password "0wner".
        ASSERT_EQ(
            std::system(
                ("qpdf --encrypt us3r 0wner " + encryption + " -- " + dir.File("plain.pdf") + " " + file).c_str()),
            0);
        struct Case {
            std::vector<std::string> args;
            std::string input;
            int exitCode;
            std::string expected; // in stdout for 0, in stderr otherwise
        };
        // Exit code 1 means the document was refused; 2 means standard input was misused (no
        // password, or an empty one).
        const Case cases[] = {
            {{"pdf", "info", file}, "", 1, "The document is protected by a password"},
            {{"pdf", "render", file, "-o", dir.File("x.png")}, "", 1, "The document is protected by a password"},
            {{"pdf", "info", file, "--password-stdin"}, "wrong\n", 1, "The password is not correct"},
            {{"pdf", "info", file, "--password-stdin"}, "", 2, "no password on standard input"},
            {{"pdf", "info", file, "--password-stdin"}, "\n", 2, "the password on standard input is empty"},
            {{"pdf", "info", file, "--password-stdin"}, "us3r\n", 0, "-bit key, opened with the user password\n"},
            {{"pdf", "info", file, "--password-stdin"}, "0wner\r\n", 0, "-bit key, opened with the owner password\n"},
        };
        for (const Case &c : cases) {
            // The second argument is fed to the program's standard input.
            const CliResult r = runCli(c.args, c.input);
            EXPECT_EQ(r.exitCode, c.exitCode) << encryption << " " << c.input << r.err;
            // The expected text is looked for in stdout on success and in stderr on failure, as
            // the Case comment says.
            EXPECT_NE((c.exitCode == 0 ? r.out : r.err).find(c.expected), std::string::npos)
                << encryption << " " << c.input << ": " << r.out << r.err;
        }
        for (const std::string password : {"us3r\n", "0wner\n"}) {
            const CliResult r =
                runCli({"pdf", "render", file, "-r", "40", "--password-stdin", "-o", dir.File("locked.pgm")}, password);
            ASSERT_EQ(r.exitCode, 0) << encryption << " " << password << r.err;
            const Grey g = readPgm(dir.File("locked.pgm"));
            EXPECT_EQ(g.width, reference.width);
            EXPECT_EQ(g.height, reference.height);
            // Exact equality rather than the poppler tolerance, since the same renderer drew both.
            EXPECT_TRUE(g.pixels == reference.pixels) << encryption << " " << password;
        }
    }
}

TEST(CliPdfRead, ErrorsAreClear)
{
    testsupport::TempFolder dir;
    // A valid header and end marker with nothing between them must be refused as too short.
    writeFile(dir.File("short.pdf"), "%PDF-1.4\n%%EOF\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Exit code 1 is for a file that cannot be read or used; 2 is for bad arguments (no -o, a
    // resolution of 0, no file).
    const Case cases[] = {
        {{"pdf", "info", dir.File("missing.pdf")},
         1,
         "tallywise-cli pdf info: Cannot open file: " + dir.File("missing.pdf")},
        {{"pdf", "info", dir.File("short.pdf")}, 1, "tallywise-cli pdf info: File too short"},
        {{"pdf", "render", dir.File("short.pdf"), "-o", dir.File("x.png")},
         1,
         "tallywise-cli pdf render: File too short"},
        {{"pdf", "render", dir.File("short.pdf")}, 2, "-o"},
        {{"pdf", "render", dir.File("short.pdf"), "-r", "0", "-o", dir.File("x.png")}, 2, "-r"},
        {{"pdf", "info"}, 2, "PDF"},
    };
    for (const auto &c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    ASSERT_EQ(runCli({"pdf", "demo", "-o", dir.File("demo.pdf")}).exitCode, 0);
    // The demo has 55 pages, so page 56 is one past the end.
    const CliResult beyond = runCli({"pdf", "render", dir.File("demo.pdf"), "-p", "56", "-o", dir.File("x.png")});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_NE(beyond.err.find("page 56 does not exist; the document has 55 page(s)"), std::string::npos) << beyond.err;
}

TEST(CliPdfRead, OwnDocumentsRenderLikePoppler)
{
    if (!havePoppler())
        GTEST_SKIP() << "pdftoppm is not installed";
    testsupport::TempFolder dir;
    const std::vector<std::vector<std::string>> variants = {
        {}, {"--classic"}, {"--encrypt", "40"}, {"--encrypt", "128"}};
    for (const auto &variant : variants) {
        std::vector<std::string> args{"pdf", "demo", "-o", dir.File("demo.pdf")};
        args.insert(args.end(), variant.begin(), variant.end());
        ASSERT_EQ(runCli(args).exitCode, 0);
        // The first five pages and the last page.
        for (int page : {1, 2, 3, 4, 5, 55}) {
            const std::string p = std::to_string(page);
            const CliResult r =
                runCli({"pdf", "render", dir.File("demo.pdf"), "-p", p, "-r", "50", "-o", dir.File("ours.pgm")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // -gray makes pdftoppm write a PGM. -singlefile drops the page suffix, so the file is
            // poppler.pgm.
            const std::string cmd = "pdftoppm -r 50 -gray -f " + p + " -l " + p + " -singlefile " +
                                    dir.File("demo.pdf") + " " + dir.File("poppler");
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            // Both images are blurred first, so anti-aliasing and sub-pixel placement count
            // little.
            const Grey ours = blur(readPgm(dir.File("ours.pgm"))), theirs = blur(readPgm(dir.File("poppler.pgm")));
            // Proves our image was read. An empty one would leave nothing to compare and make the
            // mean 0 / 0.
            ASSERT_GT(ours.width, 0);
            // Rounding the page size to pixels may differ by one. For example, 595.27 pt at 50 dpi
            // is 413.4 pixels. Only the shared top-left area is compared.
            ASSERT_LE(std::abs(ours.width - theirs.width), 1) << "page " << page;
            ASSERT_LE(std::abs(ours.height - theirs.height), 1) << "page " << page;
            const int w = std::min(ours.width, theirs.width), h = std::min(ours.height, theirs.height);
            double total = 0;
            long far = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Each image is indexed with its own width, since the widths may differ by
                    // one.
                    const int d = std::abs(int(ours.pixels[std::size_t(y) * ours.width + x]) -
                                           int(theirs.pixels[std::size_t(y) * theirs.width + x]));
                    total += d;
                    // The bool adds 1 for each pixel that differs by more than 64.
                    far += d > 64;
                }
            // Both values are taken over the compared area. For about 413 x 584 pixels, the 1%
            // limit allows roughly 2,400 far pixels.
            const double mean = total / (double(w) * h), farShare = double(far) / (double(w) * h);
            EXPECT_LE(mean, 3.5) << "page " << page << " " << (variant.empty() ? "" : variant[0]);
            EXPECT_LE(farShare, 0.01) << "page " << page << " " << (variant.empty() ? "" : variant[0]);
        }
    }
}
