/*
 * Helpers for the CLI tests. runCli starts the program at TW_CLI_PATH through
 * testsupport::RunProcess and returns its exit status and both output streams. readFile and
 * writeFile move whole files as raw bytes. CliHome points the Firebird lock folder and the
 * settings and data homes at a temporary folder through environment variables, which every program
 * started afterwards inherits.
 */
#include "CliRunner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

CliResult runCli(const std::vector<std::string> &args, const std::string &input)
{
    std::vector<std::string> argv{TW_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ProcessResult r = testsupport::RunProcess(argv, input);
    // An exit status of -1 with no output is taken as a failed start and thrown, not returned.
    if (r.ExitCode == -1 && r.Out.empty())
        throw std::runtime_error("cannot start " TW_CLI_PATH);
    return {r.ExitCode, r.Out, r.Err};
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This is checked only after the write, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

CliHome::CliHome()
{
    // The lock folder is made before FIREBIRD_LOCK names it; the final 1 passed to setenv replaces
    // any value the caller had.
    std::filesystem::create_directories(home.File("lock"));
    ::setenv("FIREBIRD_LOCK", home.File("lock").c_str(), 1);
    ::unsetenv("FIREBIRD");
    ::setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
}
