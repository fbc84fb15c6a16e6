// tallywise-cli osprey listen on a pseudo-terminal: the far end prints reports while the command
// listens.
#include "../support/PseudoTerminal.h"
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The far end of the line; the command opens the slave side by its path.
using Line = testsupport::PseudoTerminal;

// Sends after the command had time to open the port.
std::thread SendLater(Line &line, std::string text, int delayMs = 400)
{
    return std::thread([&line, text, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        line.Send(text);
    });
}

const char kReport[] = "OSPREY\r\nDenomination Count Value\r\n-------------\r\nEuro20 3 60\r\nEuro50,2,100\r\n"
                       "-------------\r\n5 160\r\n\r\n";

} // namespace

TEST(CliOsprey, PrintsTheFirstReportAsCsv)
{
    Line line;
    std::thread sender = SendLater(line, std::string("DENO\r\n----\r\nEuro20 3 61\r\n----\r\n3 60\r\n") + kReport);
    const CliResult r = runCli({"osprey", "listen", line.slavePath(), "--once", "--timeout", "20"});
    sender.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Denomination;Value/piece;Count;Value\n"
                     "Euro20;20;3;60\n"
                     "Euro50;50;2;100\n"
                     "<SUM>;;5;160\n");
    // The erroneous report before it: one error for its row, one for its sum line.
    EXPECT_EQ(r.err, "error: >>SUM ERROR!\nerror: >>SUM ERROR!\n");
}

TEST(CliOsprey, TimeoutWithoutAReport)
{
    Line line;
    std::thread sender = SendLater(line, "some noise\r\n", 100);
    const CliResult r = runCli({"osprey", "listen", line.slavePath(), "--timeout", "1"});
    sender.join();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("no report came in 1 seconds"), std::string::npos) << r.err;
}

TEST(CliOsprey, LostLineAndBadPorts)
{
    {
        Line line;
        std::thread hangup([&line] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            line.HangUp();
        });
        const CliResult r = runCli({"osprey", "listen", line.slavePath(), "--timeout", "20"});
        hangup.join();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("was lost"), std::string::npos) << r.err;
    }
    const CliResult missing = runCli({"osprey", "listen", "/dev/tallywise-no-such-port", "--once"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("/dev/tallywise-no-such-port"), std::string::npos) << missing.err;
    const CliResult notATty = runCli({"osprey", "listen", "/dev/null", "--once"});
    EXPECT_EQ(notATty.exitCode, 1);
    EXPECT_NE(notATty.err.find("/dev/null"), std::string::npos) << notATty.err;
    EXPECT_EQ(runCli({"osprey", "listen"}).exitCode, 2);
    EXPECT_EQ(runCli({"osprey", "listen", "/dev/ttyUSB0", "--timeout", "0"}).exitCode, 2);
}
