// tallywise-cli scale read|tables against the built-in scale simulator.
#include "CliRunner.h"

#include "../support/TextLines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using testsupport::Lines;

} // namespace

TEST(CliScale, ReadsTheSimulatedCounting)
{
    const CliResult r = runCli({"scale", "read", "--simulate"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "currency EUR");
    EXPECT_EQ(lines[1].rfind("total ", 0), 0u);
    EXPECT_EQ(lines[2], "info 1 0");
    // Item 1: one cent, a coin of 2.3 g, 37 pieces.
    EXPECT_EQ(lines[3], "1 1 0 2300 37 0 0");
    // The scale's total is the sum of its items, a group counting its pieces (from the table).
    const CliResult tables = runCli({"scale", "tables", "--simulate"});
    ASSERT_EQ(tables.exitCode, 0);
    const auto tableLines = Lines(tables.out);
    long long total = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::istringstream item(lines[i]), stored(tableLines[i - 1]);
        long long index, value, flags, weight, count, variant, group;
        ASSERT_TRUE(item >> index >> value >> flags >> weight >> count >> variant >> group) << lines[i];
        EXPECT_EQ(index, static_cast<long long>(i - 2));
        long long sIndex, sValue, sFlags, sWeight, sCount, sVariant, sGroup;
        ASSERT_TRUE(stored >> sIndex >> sValue >> sFlags >> sWeight >> sCount >> sVariant >> sGroup);
        ASSERT_EQ(sIndex, index);
        total += value * count * (flags >= 2 ? sGroup : 1);
    }
    EXPECT_EQ(lines[1], "total " + std::to_string(total));
}

TEST(CliScale, TracePrintsEveryExchangeFirst)
{
    const CliResult r = runCli({"scale", "read", "--simulate", "--kind", "2", "--version", "18", "--trace"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    // The version query comes first: "0012" is level 18.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 20), "> 00 E9 AA 55 AA 55 ");
    EXPECT_EQ(lines[1].substr(0, 20), "< 00 E9 30 30 31 32 ");
    std::size_t exchanges = 0;
    std::size_t i = 0;
    for (; i + 1 < lines.size() && lines[i].rfind("> ", 0) == 0; i += 2) {
        EXPECT_EQ(lines[i].size(), 2u + 9 * 3 - 1);
        EXPECT_EQ(lines[i + 1].rfind("< ", 0), 0u);
        ++exchanges;
    }
    EXPECT_GT(exchanges, 20u);
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i], "currency EUR");
    // The last exchange before the result is the release.
    EXPECT_EQ(lines[i - 2].substr(0, 8), "> 00 F6 ");
}

TEST(CliScale, KindOneAndOlderFirmware)
{
    // A first-generation scale never answers the total (it is how its kind is told apart), so
    // only its tables can be read.
    const CliResult read = runCli({"scale", "read", "--simulate", "--kind", "1"});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_NE(read.err.find("first-generation"), std::string::npos) << read.err;
    const CliResult first = runCli({"scale", "tables", "--simulate", "--kind", "1"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto lines = Lines(first.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "currency EUR");
    // Only standard denominations, coins and notes, no groups or group sizes.
    for (const std::string &line : lines) {
        if (line.rfind("table", 0) == 0 || line.rfind("currency", 0) == 0)
            continue;
        std::istringstream item(line);
        long long index, value, flags, weight, count, variant, group;
        ASSERT_TRUE(item >> index >> value >> flags >> weight >> count >> variant >> group) << line;
        EXPECT_LE(flags, 1) << line;
        EXPECT_EQ(group, 0) << line;
    }
    const CliResult older = runCli({"scale", "tables", "--simulate", "--version", "3"});
    ASSERT_EQ(older.exitCode, 0) << older.err;
    EXPECT_NE(older.out.find("table 3\ncurrency GBP\n"), std::string::npos);
    const CliResult olderRead = runCli({"scale", "read", "--simulate", "--version", "3"});
    EXPECT_EQ(olderRead.exitCode, 0) << olderRead.err;
}

TEST(CliScale, TablesPrintsAllThree)
{
    const CliResult r = runCli({"scale", "tables", "--simulate"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("table 1\ncurrency EUR\n1 1 0 2300 0 0 0\n", 0), 0u);
    EXPECT_NE(r.out.find("table 2\ncurrency USD\n"), std::string::npos);
    EXPECT_NE(r.out.find("table 3\ncurrency GBP\n"), std::string::npos);
    // Rolls carry their group size, the two pound coins their variants.
    EXPECT_NE(r.out.find("\n16 1 2 2300 0 0 50\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n8 100 0 9500 0 1 0\n"), std::string::npos);
}

TEST(CliScale, FaultsAndBadUsageGiveClearErrors)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *message;
    };
    const Case cases[] = {
        {{"scale", "read", "--simulate", "--fault", "bad-crc"}, 1, "reading the counting failed"},
        {{"scale", "read", "--simulate", "--fault", "wrong-echo"}, 1, "reading the counting failed"},
        {{"scale", "read", "--simulate", "--fault", "removal"}, 1, "reading the counting failed"},
        {{"scale", "tables", "--simulate", "--fault", "no-answer"}, 1, "reading currency table 1 failed"},
        {{"scale", "read", "--simulate", "--kind", "3"}, 2, "--kind"},
        {{"scale", "read", "--simulate", "--kind", "1", "--version", "5"}, 2, "kind 2 scale only"},
        {{"scale", "read", "--simulate", "--fault", "gremlins"}, 2, "unknown fault gremlins"},
        {{"scale", "read", "--version", "5"}, 2, "need --simulate"},
        {{"scale", "read", "--simulate", "extra"}, 2, ""},
        {{"scale", "read", "--frobnicate"}, 2, "unknown option --frobnicate"},
    };
    for (const Case &c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty() || c.exitCode == 1) << r.out;
    }
}
