// pdf render and pdf print draw with Qt from tallywise-cli-qt.so, which the program loads only for
// them: found beside the program (a build tree) or in <prefix>/lib/tallywise (installed); when it
// is missing those two commands say so and every other command still works.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

testsupport::ProcessResult run(const std::string &program, std::vector<std::string> args)
{
    args.insert(args.begin(), program);
    return testsupport::RunProcess(args);
}

// The loader's own account of the shared objects a run opens (glibc's LD_DEBUG=files), on stderr.
std::string librariesOpenedBy(const std::vector<std::string> &args)
{
    ::setenv("LD_DEBUG", "files", 1);
    const testsupport::ProcessResult r = run(TW_CLI_PATH, args);
    ::unsetenv("LD_DEBUG");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return r.Err;
}

} // namespace

TEST(CliQtModule, LoadedOnlyByTheCommandsThatDrawWithQt)
{
    testsupport::TempFolder dir;
    ASSERT_EQ(runCli({"pdf", "demo", "-o", dir.File("demo.pdf")}).exitCode, 0);

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"}, {"pdf", "info", dir.File("demo.pdf")}}) {
        const std::string opened = librariesOpenedBy(args);
        EXPECT_NE(opened.find("libstdc++"), std::string::npos) << "LD_DEBUG gave no account: " << opened;
        EXPECT_EQ(opened.find("libQt6"), std::string::npos) << args[0] << " loaded Qt";
        EXPECT_EQ(opened.find("tallywise-cli-qt.so"), std::string::npos) << args[0] << " loaded the module";
    }
    const std::string opened = librariesOpenedBy({"pdf", "render", dir.File("demo.pdf"), "-r", "20", "-o",
                                                  dir.File("page.png")});
    EXPECT_NE(opened.find("tallywise-cli-qt.so"), std::string::npos);
    EXPECT_NE(opened.find("libQt6Gui"), std::string::npos);
}

TEST(CliQtModule, FoundBesideTheProgramOrInstalledAndMissedClearly)
{
    testsupport::TempFolder dir;
    ASSERT_EQ(runCli({"pdf", "demo", "-o", dir.File("demo.pdf")}).exitCode, 0);
    const fs::path root = dir.File("prefix");
    fs::create_directories(root / "bin");
    const fs::path program = root / "bin" / "tallywise-cli";
    fs::copy_file(TW_CLI_PATH, program);
    const std::vector<std::string> render{"pdf", "render", dir.File("demo.pdf"), "-r", "20", "-o",
                                          dir.File("page.png")};

    // No module anywhere: the drawing commands fail with the reason, the others work.
    const testsupport::ProcessResult missing = run(program, render);
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find("tallywise-cli pdf render: the Qt module tallywise-cli-qt.so cannot be loaded: not "
                               "found beside the program nor in " +
                               (root / "lib" / "tallywise").string()),
              std::string::npos)
        << missing.Err;
    const testsupport::ProcessResult print = run(program, {"pdf", "print", dir.File("demo.pdf"), "-o", dir.File("p.pdf")});
    EXPECT_EQ(print.ExitCode, 1);
    EXPECT_NE(print.Err.find("the Qt module tallywise-cli-qt.so cannot be loaded"), std::string::npos) << print.Err;
    EXPECT_FALSE(fs::exists(dir.File("p.pdf")));
    EXPECT_EQ(run(program, {"pdf", "info", dir.File("demo.pdf")}).ExitCode, 0);

    // A file that is no shared library: the loader's reason is passed on.
    fs::create_directories(root / "lib" / "tallywise");
    writeFile((root / "lib" / "tallywise" / "tallywise-cli-qt.so").string(), "not a library");
    const testsupport::ProcessResult broken = run(program, render);
    EXPECT_EQ(broken.ExitCode, 1);
    EXPECT_NE(broken.Err.find("the Qt module tallywise-cli-qt.so cannot be loaded: "), std::string::npos) << broken.Err;
    EXPECT_NE(broken.Err.find("tallywise-cli-qt.so"), broken.Err.rfind("tallywise-cli-qt.so")) << broken.Err;

    // Installed layout, then beside the program (which wins).
    for (const fs::path &place : {root / "lib" / "tallywise", root / "bin"}) {
        fs::remove(place / "tallywise-cli-qt.so");
        fs::copy_file(TW_CLI_QT_MODULE_PATH, place / "tallywise-cli-qt.so");
        fs::remove(dir.File("page.png"));
        const testsupport::ProcessResult drawn = run(program, render);
        EXPECT_EQ(drawn.ExitCode, 0) << place << ": " << drawn.Err;
        EXPECT_TRUE(fs::exists(dir.File("page.png"))) << place;
    }
}
