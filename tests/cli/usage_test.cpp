// The command-line contract shared by every command: help, version, unknown commands.
#include "CliRunner.h"

#include <gtest/gtest.h>

TEST(CliUsage, HelpListsCommandsAndExitsZero)
{
    const CliResult r = runCli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: tallywise-cli COMMAND"), std::string::npos);
}

TEST(CliUsage, NoArgumentsIsAUsageError)
{
    const CliResult r = runCli({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
}

TEST(CliUsage, UnknownCommandIsRefusedByName)
{
    const CliResult r = runCli({"frobnicate"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown command \"frobnicate\""), std::string::npos);
}

TEST(CliUsage, VersionPrintsProgramName)
{
    const CliResult r = runCli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("tallywise-cli ", 0), 0u);
}
