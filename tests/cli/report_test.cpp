#include "../support/CommandOutput.h"
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace {

class CliReport : public ::testing::Test {
protected:
    TempDir dir;
    std::string db = dir.file("msdata.fdb");

    void SetUp() override
    {
        // English texts and formats, and the engine's lock files in our own folder.
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::setenv("FIREBIRD_LOCK", dir.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    }

    std::string addCounting()
    {
        writeFile(dir.file("values.csv"), "Type:Integer,Name:AnsiString,Count:Integer,Total:Currency\n"
                                          "0,2 Euro,3,6\n0,1 Euro,4,4\n4,Subtotal,0,10\n1,50 Euro,20,1000\n"
                                          "4,Subtotal,0,1000\n3,Opening cash,0,-150\n4,Subtotal,0,-150\n"
                                          "5,Total,0,860\n");
        const CliResult r = runCli({"db", "add-counting", "--db", db, "--user", "-1", "--till", "Till;2", "--company",
                                    "Bakery \"Jansen\"", "--currency", "EUR", "--total", "860", "--values",
                                    dir.file("values.csv"), "--when", "2026-12-12 13:02:03"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }
};

} // namespace

TEST_F(CliReport, WritesThePdfAndTheCsvLines)
{
    const std::string id = addCounting();
    const CliResult r = runCli({"report", id, "--db", db, "-o", dir.file("r.pdf"), "--csv", dir.file("r.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("r.pdf")).substr(0, 5), "%PDF-");
    const std::string text = std::regex_replace(commandOutput("pdftotext -layout '" + dir.file("r.pdf") + "' -"),
                                                std::regex("[ \t]+"), " ");
    const std::vector<std::string> parts = {"Till Till;2 Batch " + id,
                                            "Date 12/12/26 Time 1:02:03 PM",
                                            "Company Bakery \"Jansen\" Employee Anonymous",
                                            "Currency EUR",
                                            "Description Count Credit Debit",
                                            "Coins 2 Euro 3 6.00",
                                            "Bank notes 50 Euro 20 1,000.00",
                                            "Other items Opening cash 150.00",
                                            "Total 860.00"};
    for (const std::string &part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in\n" << text;
    const std::string csv = readFile(dir.file("r.csv"));
    EXPECT_EQ(csv, "Till;\"Till;2\"\r\nBatch;" + id +
                       "\r\nDate;12/12/26\r\nTime;1:02:03 PM\r\nCompany;\"Bakery \"\"Jansen\"\"\"\r\n"
                       "Employee;Anonymous\r\nCurrency;EUR\r\n;Description;Count;Credit;Debit\r\n"
                       "Coins;2 Euro;3;6.00;\r\n;1 Euro;4;4.00;\r\n;Subtotal;;10.00;\r\n"
                       "Bank notes;50 Euro;20;1,000.00;\r\n;Subtotal;;1,000.00;\r\n"
                       "Other items;Opening cash;;;150.00\r\n;Subtotal;;;150.00\r\n;Total;;860.00;\r\n"
                       ";;;;\r\n;;;;\r\n");
}

TEST_F(CliReport, ErrorsAreClearAndLeaveNoFiles)
{
    addCounting();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart;
    };
    const std::vector<Case> cases = {
        {{"report", "99", "--db", db, "-o", dir.file("x.pdf")}, 1, "no counting with ID 99"},
        {{"report", "abc", "--db", db, "-o", dir.file("x.pdf")}, 2, "whole number"},
        {{"report", "99999999999", "--db", db, "-o", dir.file("x.pdf")}, 2, "out of range"},
        {{"report", "1", "--db", db}, 2, "--output"},
        {{"report", "--db", db, "-o", dir.file("x.pdf")}, 2, "counting ID"},
        {{"report", "1", "--db", db, "-o", dir.file("x.pdf"), "--bogus"}, 2, "--bogus"},
        {{"report", "1", "--db", dir.file("none/missing.fdb"), "-o", dir.file("x.pdf")}, 1, "tallywise-cli report:"},
    };
    for (const auto &c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    }
    EXPECT_THROW(readFile(dir.file("x.pdf")), std::runtime_error);
}
