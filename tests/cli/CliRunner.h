// Runs tallywise-cli as a child process and captures what it prints, for the CLI tests.
#pragma once

#include "../support/ChildProcess.h"
#include "../support/TempFolder.h"

#include <string>
#include <vector>

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs TW_CLI_PATH with the given arguments (no shell involved); stdin is fed from `input`.
CliResult runCli(const std::vector<std::string> &args, const std::string &input = {});

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
