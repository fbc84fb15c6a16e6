// Every regression input of the page renderer, drawn by tallywise-cli as a user would, inside
// 512 MB of address space and a generous time limit: it renders (with notes) or is refused with a
// message, and never crashes, hangs or runs out of memory.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

std::vector<std::filesystem::path> regressionInputs()
{
    std::vector<std::filesystem::path> inputs;
    for (const auto &entry : std::filesystem::directory_iterator(TW_RENDER_REGRESSIONS))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

} // namespace

TEST(PdfHostile, EveryRegressionInputRendersOrIsRefusedWithinLimits)
{
    const std::vector<std::filesystem::path> inputs = regressionInputs();
    ASSERT_FALSE(inputs.empty());
    testsupport::TempFolder dir;
    for (const auto &input : inputs) {
        // The limits are a safety net, far above what a page may take: 512 MB, 60 s.
        const testsupport::ProcessResult r = testsupport::RunProcess(
            {"/bin/sh", "-c", "ulimit -v 524288 && exec timeout -s KILL 60 \"$0\" pdf render \"$1\" -r 150 -o \"$2\"",
             TW_CLI_PATH, input.string(), dir.File("page.png")});
        const std::string name = input.filename().string();
        EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << name << ": exit " << r.ExitCode << "\n" << r.Err;
        if (r.ExitCode == 1) {
            // Refused: one line naming what is wrong, no internal class names.
            EXPECT_EQ(r.Err.rfind("tallywise-cli pdf render: ", 0), 0u) << name << ": " << r.Err;
            EXPECT_EQ(r.Err.find("TPDF"), std::string::npos) << name << ": " << r.Err;
        }
    }
}
