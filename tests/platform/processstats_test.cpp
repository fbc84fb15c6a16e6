// Measuring a child process: its exit status, its CPU time and memory from the kernel's accounting.
#include "platform/ProcessStats.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(RunAndMeasure, StatusOfTheChildAsItEnded)
{
    struct Case {
        const char *script;
        int status;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -KILL $$", 128 + 9}};
    for (const Case &c : cases)
        EXPECT_EQ(platform::RunAndMeasure({"sh", "-c", c.script}).ExitStatus, c.status) << c.script;
}

TEST(RunAndMeasure, CpuTimeAndMemoryOfTheChildNotOfThisProcess)
{
    // The child keeps the processor busy for about 0.2 s and touches 64 MB.
    const platform::ChildRun run = platform::RunAndMeasure(
        {"sh", "-c", "head -c 67108864 /dev/zero | tail -c 67108864 >/dev/null; i=0; "
                     "while [ $i -lt 200000 ]; do i=$((i+1)); done"});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_GT(run.CpuSeconds, 0.01);
    EXPECT_GE(run.WallSeconds, run.CpuSeconds * 0.5);
    EXPECT_GT(run.PeakResidentBytes, 32u << 20) << "tail keeps its whole input";
}

TEST(RunAndMeasure, AProgramThatCannotStartIsAnError)
{
    EXPECT_THROW(platform::RunAndMeasure({"/nonexistent/program"}), std::runtime_error);
    EXPECT_THROW(platform::RunAndMeasure({}), std::runtime_error);
}

} // namespace
