// Eight tills finalising at the same time on one Firebird server, started by this test on loopback,
// while a ninth process reads the history in a loop: every till is a process of its own
// (hardening_worker), as in a shop. Afterwards the database holds exactly what the tills reported
// storing, nothing lost, nothing doubled, each counting whole; no till and no reading saw an error.
//
// TALLYWISE_HARDENING_SOAK=N makes each till store N countings (default 50); the figures for
// 8 x 1,000 come from bench/hardening.
#include "HardeningCountings.h"

#include "../support/ChildProcess.h"
#include "../support/FirebirdServer.h"

#include "../support/TextLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

// The server's root (FIREBIRD, FIREBIRD_LOCK) before the client library's first use; the tills
// inherit it.
testsupport::FirebirdServerRoot g_root;

constexpr int kTills = 8;

int CountingsPerTill()
{
    const char *value = std::getenv("TALLYWISE_HARDENING_SOAK");
    return value && std::atoi(value) > 0 ? std::atoi(value) : 50;
}

using testsupport::Lines;

class ServerSoak : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (testsupport::FirebirdServerInstalled())
            server = std::make_unique<testsupport::FirebirdServer>(g_root);
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "the Firebird server binary " << testsupport::kFirebirdServerBinary
                         << " is not installed (Debian package firebird3.0-server)";
    }
    static std::unique_ptr<testsupport::FirebirdServer> server;
};
std::unique_ptr<testsupport::FirebirdServer> ServerSoak::server;

TEST_F(ServerSoak, EightTillsAndAHistoryReaderLoseNothing)
{
    const int perTill = CountingsPerTill();
    const int total = kTills * perTill;
    const std::string name = server->databaseName("soak.fdb");
    TdmDatabase(TDatabaseOptions{name}).CreateDatabase();
    testsupport::TempFolder dir("tw-hardening-soak");
    const std::string stopFile = dir.File("writers-done");

    testsupport::ProcessResult reader;
    std::thread readerThread([&] {
        reader = testsupport::RunProcess({TW_HARDENING_WORKER, "read", name, stopFile, std::to_string(total)});
    });
    std::vector<testsupport::ProcessResult> tills(kTills);
    std::vector<std::thread> tillThreads;
    for (int w = 0; w < kTills; ++w)
        tillThreads.emplace_back([&, w] {
            tills[w] = testsupport::RunProcess(
                {TW_HARDENING_WORKER, "write", name, std::to_string(w), std::to_string(perTill)});
        });
    for (std::thread &t : tillThreads)
        t.join();
    std::ofstream(stopFile) << "done\n";
    readerThread.join();

    // What each till reports: its steps in order, each with a new, higher ID.
    std::map<std::int32_t, std::string> reported; // ID -> till
    for (int w = 0; w < kTills; ++w) {
        SCOPED_TRACE("till " + std::to_string(w));
        EXPECT_EQ(tills[w].ExitCode, 0);
        EXPECT_EQ(tills[w].Err, "");
        const std::vector<std::string> lines = Lines(tills[w].Out);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(perTill));
        std::int32_t previous = 0;
        for (int step = 0; step < perTill; ++step) {
            std::istringstream line(lines[step]);
            int shown = -1;
            std::int32_t id = 0;
            line >> shown >> id;
            ASSERT_EQ(shown, step) << lines[step];
            EXPECT_GT(id, previous) << "IDs of one connection must increase";
            previous = id;
            EXPECT_TRUE(reported.emplace(id, "W" + std::to_string(w) + "/" + std::to_string(step)).second)
                << "ID " << id << " handed out twice";
        }
    }

    // The history reader read while the tills stored, never saw an error, never saw a counting go.
    EXPECT_EQ(reader.ExitCode, 0);
    EXPECT_EQ(reader.Err, "");
    const std::vector<std::string> readings = Lines(reader.Out);
    ASSERT_FALSE(readings.empty());
    int previousRows = 0;
    bool between = false;
    for (const std::string &reading : readings) {
        ASSERT_EQ(reading.rfind("rows ", 0), 0u) << reading;
        const int rows = std::stoi(reading.substr(5));
        EXPECT_GE(rows, previousRows);
        between = between || (rows > 0 && rows < total);
        previousRows = rows;
    }
    EXPECT_EQ(previousRows, total);
    EXPECT_TRUE(between) << "no reading fell between the first and the last counting; the reader never overlapped";

    // The database holds exactly the countings reported, each whole.
    TdmDatabase db(TDatabaseOptions{name});
    IMemDataSetPtr rows = db.GetCountings();
    EXPECT_EQ(rows->RecordCount(), total);
    std::map<std::int32_t, std::string> stored;
    for (TMemRecord *r : rows->Records())
        EXPECT_TRUE(stored.emplace(r->GetInteger("ID"), r->GetAnsiString("CASHDRAWER")).second)
            << "ID " << r->GetInteger("ID") << " stored twice";
    EXPECT_EQ(stored, reported);
    for (const auto &[id, till] : stored) {
        const int step = std::stoi(till.substr(till.find('/') + 1));
        EXPECT_EQ(hardening::StoredProblem(db.GetCounting(id), step, till), "");
    }
    std::cout << "[ SOAK     ] " << kTills << " tills x " << perTill << " countings, " << readings.size()
              << " history readings" << std::endl;
}

} // namespace
