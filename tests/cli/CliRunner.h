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

// A private Firebird lock folder and a private settings and data home for this process and the
// programs it starts; the engine is configured by the program itself, not by a FIREBIRD root of
// the caller's.
struct CliHome {
    CliHome();
    testsupport::TempFolder home;
};
