// One embedded database file, several processes: tallywise-cli writers run while this process holds
// the same file open (as the running program does); a process that cannot share the file is told
// that the database is in use; a missing file is named, never created, except by `db init`.
#include "CliRunner.h"
#include "DbCliFixture.h"

#include "data/Database.h"
#include "dataset/MemDataSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace {

CliHome g_env;

std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

class SharedDbCli : public DbCliFixture {
protected:
    void SetUp() override { ASSERT_EQ(run({"db", "init"}).exitCode, 0); }
    std::string inUse() const { return "the database is in use by another program: " + db; }
};

TEST_F(SharedDbCli, ConcurrentWritersWhileTheProgramHoldsTheFileStoreEveryCountingOnce)
{
    TdmDatabase holder(TDatabaseOptions{db});
    holder.GetUsers(); // connected, and stays so

    constexpr int kWriters = 4;
    constexpr int kEach = 25;
    struct Writer {
        std::vector<std::string> ids;
        std::vector<std::string> failures;
    };
    std::vector<Writer> writers(kWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                const std::string total = std::to_string(w + 1) + "." + (i < 10 ? "0" : "") + std::to_string(i);
                const CliResult r = run({"db", "add-counting", "--user", "-1", "--till", "W" + std::to_string(w),
                                         "--company", "Writer", "--currency", "EUR", "--total", total});
                if (r.exitCode == 0)
                    writers[w].ids.push_back(firstLine(r.out));
                else
                    writers[w].failures.push_back(std::to_string(r.exitCode) + ": " + r.err);
            }
        });
    // The holder keeps writing too, through its open connection.
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(std::to_string(holder.AddCounting(-1, TdmDatabase::EncodeValues(TdmDatabase::NewValuesDataSet()),
                                                        46000, "EUR", "Holder", "Program", 10000 * i)));
    for (std::thread &t : threads)
        t.join();

    for (const Writer &w : writers) {
        for (const std::string &failure : w.failures)
            ADD_FAILURE() << failure;
        ids.insert(ids.end(), w.ids.begin(), w.ids.end());
    }
    ASSERT_EQ(ids.size(), std::size_t(kWriters * kEach + 10));
    const std::set<std::string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size()) << "every ID once";

    // Every counting stored once, under the ID its writer was given.
    IMemDataSetPtr rows = holder.GetCountings();
    ASSERT_EQ(rows->RecordCount(), kWriters * kEach + 10);
    std::map<std::string, int> seen; // till and total -> how often
    std::set<std::string> storedIds;
    for (TMemRecord *r = rows->First(); r; r = r->Next()) {
        ++seen[r->GetAnsiString("CASHDRAWER") + " " + std::to_string(r->GetInt64("TOTALVALUE"))];
        storedIds.insert(std::to_string(r->GetInteger("ID")));
    }
    EXPECT_EQ(storedIds, unique);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(seen["W" + std::to_string(w) + " " + std::to_string((w + 1) * 100 + i)], 1) << w << "/" << i;

    // A reader beside the holder sees them all.
    const CliResult list = run({"db", "countings"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), kWriters * kEach + 10 + 1);
}

TEST_F(SharedDbCli, AProcessThatCannotShareTheFileIsToldItIsInUse)
{
    // An engine in its exclusive mode ("Super", from a root of its own) next to the holder.
    {
        TdmDatabase holder(TDatabaseOptions{db});
        holder.GetUsers();
        std::ofstream(dir.File("firebird.conf")) << "ServerMode = Super\n";
        ::setenv("FIREBIRD", dir.Path().c_str(), 1); // for the child; this engine has read its own
        const CliResult r = run({"db", "add-user", "Anna"});
        ::unsetenv("FIREBIRD");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(inUse()), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("I/O error"), std::string::npos) << "the program's words, not the engine's: " << r.err;
        EXPECT_EQ(holder.GetUsers()->RecordCount(), 0);
    }
    // Another program's exclusive lock on the file (flock(1) holds it while the CLI runs).
    const testsupport::ProcessResult locked =
        testsupport::RunProcess({"flock", "-x", db, TW_CLI_PATH, "db", "add-user", "Ben", "--db", db}, {}, true);
    EXPECT_EQ(locked.ExitCode, 1);
    EXPECT_NE(locked.Err.find(inUse()), std::string::npos) << locked.Err;

    // Once free, the file opens as before and holds nothing of the refused commands.
    const CliResult users = run({"db", "users"});
    EXPECT_EQ(users.exitCode, 0) << users.err;
    EXPECT_EQ(users.out, "");
}

TEST_F(SharedDbCli, OnlyInitCreatesAMissingFile)
{
    const std::string typo = dir.File("typo.fdb");
    const std::vector<std::vector<std::string>> commands = {
        {"report", "1", "-o", dir.File("r.pdf")},
        {"db", "users"},
        {"db", "countings", "--csv"},
        {"db", "add-user", "Anna"},
        {"db", "add-counting", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR", "--total", "1"},
    };
    for (std::vector<std::string> args : commands) {
        args.push_back("--db");
        args.push_back(typo);
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("the database file " + typo + " does not exist"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(typo)) << args[0] << " " << args[1] << " created the file";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("r.pdf")));

    const CliResult init = runCli({"db", "init", "--db", typo});
    EXPECT_EQ(init.exitCode, 0) << init.err;
    EXPECT_TRUE(std::filesystem::exists(typo));
    const CliResult users = runCli({"db", "users", "--db", typo});
    EXPECT_EQ(users.exitCode, 0) << users.err;
}

} // namespace
