// The fixture of the database CLI tests: a folder of its own and tallywise-cli run on its
// database file.
#pragma once

#include "CliRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DbCliFixture : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    std::string db = dir.File("shop.fdb");

    // tallywise-cli ARGS --db <the test's database>
    CliResult run(std::vector<std::string> args)
    {
        args.push_back("--db");
        args.push_back(db);
        return runCli(args);
    }
};
