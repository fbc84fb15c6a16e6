// What a command writes is its result: standard output into /dev/full or onto a full file system
// and output files on a full file system make the command fail with the reason; and a command
// asked to end (SIGTERM, SIGINT) ends, also once the database engine runs inside it.
#include "CliRunner.h"

#include "../support/SystemHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kPng = TW_TESTDATA_DIR "/pngsuite/basn6a08.png";

// Every command that writes to standard output, run against the same small set of inputs.
class CliOutput : public ::testing::Test {
protected:
    CliHome env;
    testsupport::TempFolder dir;
    std::string db = dir.File("shop.fdb");
    std::string id;

    void SetUp() override
    {
        ASSERT_EQ(runCli({"db", "init", "--db", db}).exitCode, 0);
        ASSERT_EQ(runCli({"db", "add-user", "Ann", "--db", db}).exitCode, 0);
        const CliResult added =
            runCli({"db", "add-counting", "--db", db, "--user", "-1", "--till", "T1", "--company", "Shop", "--currency",
                    "EUR", "--total", "12.5", "--when", "2026-01-02 03:04:05"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        id = added.out.substr(0, added.out.find('\n'));
        writeFile(dir.File("in.csv"), "ID:Integer;Name:AnsiString\n1;one\n2;two\n");
        ASSERT_EQ(runCli({"dataset", "build", dir.File("in.csv"), "-o", dir.File("in.dat")}).exitCode, 0);
        ASSERT_EQ(runCli({"pdf", "demo", "-o", dir.File("in.pdf")}).exitCode, 0);
    }

    // tallywise-cli ARGS with its standard output sent to `target` by the shell.
    CliResult runInto(const std::string &target, const std::vector<std::string> &args, const std::string &input = {})
    {
        std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >'" + target + "'", TW_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const testsupport::ProcessResult r = testsupport::RunProcess(argv, input);
        return {r.ExitCode, r.Out, r.Err};
    }

    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string saysWhatWasDone; // what the message adds when the work itself was done
    };
    std::vector<Case> StandardOutputCommands()
    {
        const std::string config = dir.File("config");
        return {
            {{"--help"}, "", ""},
            {{"--version"}, "", ""},
            {{"db", "--help"}, "", ""},
            {{"db", "init", "--db", db}, "", ""},
            {{"db", "users", "--db", db}, "", ""},
            {{"db", "add-user", "Ann", "--db", db}, "", "was added"},
            {{"db", "countings", "--db", db}, "", ""},
            {{"db", "countings", "--csv", "--db", db}, "", ""},
            {{"db", "add-counting", "--db", db, "--user", "-1", "--till", "T2", "--company", "Shop", "--currency",
              "EUR", "--total", "1"},
             "",
             "was stored"},
            {{"dataset", "dump", dir.File("in.dat")}, "", ""},
            {{"pdf", "info", dir.File("in.pdf")}, "", ""},
            {{"pdf", "demo", "-o", dir.File("demo.pdf")}, "", ""},
            {{"png", "decode", kPng, "-o", dir.File("out.rgba")}, "", ""},
            {{"settings", "show", "--config", config}, "", ""},
            {{"settings", "password", "--config", config}, "secret\n", ""},
            {{"settings", "db-login", "--config", config}, "secret\n", ""},
            {{"lang", "check"}, "", ""},
        };
    }
};

std::string Joined(const std::vector<std::string> &args)
{
    std::string text;
    for (const auto &a : args)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

} // namespace

TEST_F(CliOutput, StandardOutputThatCannotBeWrittenFailsTheCommand)
{
    for (const Case &c : StandardOutputCommands()) {
        const CliResult fine = runInto("/dev/null", c.args, c.input);
        ASSERT_EQ(fine.exitCode, 0) << Joined(c.args) << ": " << fine.err;
        const CliResult full = runInto("/dev/full", c.args, c.input);
        EXPECT_EQ(full.exitCode, 1) << Joined(c.args);
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << Joined(c.args) << ": " << full.err;
        EXPECT_NE(full.err.find(c.saysWhatWasDone), std::string::npos) << Joined(c.args) << ": " << full.err;
    }
}

namespace {

// A file system of a few pages, filled up: every write to it fails with ENOSPC. Needs root (mount);
// Mounted() is false otherwise.
class FullFileSystem {
public:
    explicit FullFileSystem(const std::string &path) : m_path(path)
    {
        fs::create_directories(path);
        m_mounted =
            testsupport::RunProcess({"mount", "-t", "tmpfs", "-o", "size=64k", "tallywise-full", path}, {}, true)
                .ExitCode == 0;
        if (!m_mounted)
            return;
        try {
            writeFile(path + "/filler", std::string(1 << 20, 'x'));
        } catch (const std::exception &) {
            // What fits was written: the file system is full now.
        }
    }
    ~FullFileSystem()
    {
        if (m_mounted)
            testsupport::RunProcess({"umount", m_path}, {}, true);
    }
    bool Mounted() const { return m_mounted; }
    // The files on it besides the filler (folders a command made on the way are not counted).
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(m_path))
            if (e.path().filename() != "filler" && !e.is_directory())
                names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::string m_path;
    bool m_mounted = false;
};

} // namespace

TEST_F(CliOutput, FullFileSystemFailsEveryWriteAndLeavesNoPartFile)
{
    const std::string mountPoint = dir.File("full");
    FullFileSystem full(mountPoint);
    if (!full.Mounted())
        GTEST_SKIP() << "a small file system needs root to mount";
    const std::string on = mountPoint + "/";
    struct FileCase {
        std::vector<std::string> args;
        std::string stdoutTo; // empty: standard output is captured
    } cases[] = {
        {{"report", id, "--db", db, "-o", on + "r.pdf"}, ""},
        {{"report", id, "--db", db, "-o", dir.File("kept.pdf"), "--csv", on + "r.csv"}, ""},
        {{"dataset", "build", dir.File("in.csv"), "-o", on + "x.dat"}, ""},
        {{"png", "decode", kPng, "-o", on + "x.rgba"}, ""},
        {{"pdf", "demo", "-o", on + "x.pdf"}, ""},
        {{"settings", "set", "Company", "Shop", "--config", on + "config"}, ""},
        {{"db", "countings", "--csv", "--db", db}, on + "list.csv"},
        {{"dataset", "dump", dir.File("in.dat")}, on + "dump.csv"},
        {{"settings", "show", "--config", dir.File("config")}, on + "show.txt"},
    };
    for (const FileCase &c : cases) {
        const CliResult r = c.stdoutTo.empty() ? runCli(c.args) : runInto(c.stdoutTo, c.args);
        EXPECT_EQ(r.exitCode, 1) << Joined(c.args);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << Joined(c.args) << ": " << r.err;
        if (c.stdoutTo.empty()) {
            // Output files are written whole or not at all.
            EXPECT_EQ(full.Files(), std::vector<std::string>{}) << Joined(c.args);
            EXPECT_FALSE(fs::exists(dir.File("kept.pdf"))) << "the PDF goes with its CSV";
        } else {
            fs::remove(c.stdoutTo);
        }
    }
}

TEST_F(CliOutput, EndingSignalsEndACommandBlockedOnAFifoWithTheEngineLoaded)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string fifo = dir.File("out.fifo");
        fs::remove(fifo);
        testsupport::MakeFifo(fifo);
        testsupport::StartedProcess report({TW_CLI_PATH, "report", id, "--db", db, "-o", fifo}, dir.File("err.txt"));
        // The report is read from the database first, so the engine and its own signal handlers are
        // in place once the command waits for a reader of the FIFO.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(report.WaitingInOpen() && report.HasMapped("Engine12")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(report.HasMapped("Engine12")) << "the engine never loaded";
        ASSERT_TRUE(report.WaitingInOpen()) << "the command never reached its output";
        report.Signal(signal);
        EXPECT_EQ(report.Wait(), 128 + signal);
        EXPECT_NE(readFile(dir.File("err.txt")).find(signal == SIGTERM ? "ended by SIGTERM" : "ended by SIGINT"),
                  std::string::npos);
    }
}
