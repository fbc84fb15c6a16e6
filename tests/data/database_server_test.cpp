// TdmDatabase against a real Firebird server on loopback, started by this test with its own
// configuration, security database and lock folder, and stopped at the end.
#include "DatabaseTestSupport.h"
#include "data/FirebirdClient.h"
#include "data/Database.h"
#include "dataset/MemDataSet.h"

#include <gtest/gtest.h>

#include "../support/FirebirdServer.h"

#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace {

// Runs two tests against a Firebird server that the suite starts once from g_env's folders and
// drops in TearDownTestSuite; when the server binary is absent, every test is skipped. The first
// has two threads, each with its own TdmDatabase, add 40 countings at the same time. It then
// checks that the returned IDs are distinct and match what a fresh connection reads back, 40 per
// till. The second expects an fb::Error for a wrong password and for a missing database, and
// checks that the missing file was not created.
testsupport::FirebirdServerRoot g_env;
using testsupport::FirebirdServer;

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The server stays null when its binary is missing, so SetUp skips each test instead of
        // failing it.
        if (testsupport::FirebirdServerInstalled())
            server = std::make_unique<FirebirdServer>(g_env);
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "the Firebird server binary " << testsupport::kFirebirdServerBinary
                         << " is not installed (Debian package firebird3.0-server)";
    }
    static std::unique_ptr<FirebirdServer> server;
};
std::unique_ptr<FirebirdServer> ServerTest::server;

TEST_F(ServerTest, TwoClientsAddCountingsAtTheSameTime)
{
    const std::string name = server->databaseName("shop.fdb");
    {
        // The block closes the creator's connection before the clients connect.
        TdmDatabase creator(TDatabaseOptions{name});
        creator.CreateDatabase(); // a server path is never created implicitly
        creator.EnsureConnected();
    }
    constexpr int perClient = 40;
    std::vector<std::int32_t> ids[2];
    std::string errors[2];
    // Each thread writes only its own ids[n] and errors[n], so no lock is needed. Catching here
    // keeps an exception from escaping the thread, which would call std::terminate.
    auto client = [&](int n) {
        try {
            TdmDatabase db(TDatabaseOptions{name});
            for (int i = 0; i < perClient; ++i)
                ids[n].push_back(db.AddCounting(-1, "client " + std::to_string(n), 46000 + i, "EUR",
                                                "Till " + std::to_string(n), "Shop", 10000 * i));
        } catch (const std::exception &e) {
            errors[n] = e.what();
        }
    };
    std::thread first(client, 0), second(client, 1);
    first.join();
    second.join();
    ASSERT_EQ(errors[0], "");
    ASSERT_EQ(errors[1], "");

    // The union has 80 entries only if neither client got an ID twice.
    std::set<std::int32_t> returned(ids[0].begin(), ids[0].end());
    returned.insert(ids[1].begin(), ids[1].end());
    EXPECT_EQ(returned.size(), 2u * perClient) << "every ID unique";

    TdmDatabase reader(TDatabaseOptions{name});
    IMemDataSetPtr countings = reader.GetCountings();
    ASSERT_EQ(countings->RecordCount(), 2 * perClient) << "every counting stored once";
    std::set<std::int32_t> stored;
    int perTill[2] = {0, 0};
    for (TMemRecord *r = countings->First(); r; r = r->Next()) {
        stored.insert(r->GetInteger("ID"));
        // The comparison is the index: "Till 1" counts into perTill[1] and "Till 0" into
        // perTill[0].
        perTill[r->GetAnsiString("CASHDRAWER") == "Till 1"]++;
    }
    EXPECT_EQ(stored, returned);
    EXPECT_EQ(perTill[0], perClient);
    EXPECT_EQ(perTill[1], perClient);
}

TEST_F(ServerTest, WrongPasswordAndMissingDatabaseGiveTheServersMessage)
{
    TDatabaseOptions wrong{server->databaseName("shop2.fdb")};
    // The database is created with the default password, so the wrong password is the only reason
    // GetUsers can fail.
    TdmDatabase(TDatabaseOptions{wrong.DatabaseName}).CreateDatabase();
    wrong.Password = "not-the-password";
    try {
        TdmDatabase(wrong).GetUsers();
        FAIL() << "a wrong password was accepted";
    } catch (const fb::Error &e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
    try {
        TdmDatabase(TDatabaseOptions{server->databaseName("absent.fdb")}).GetUsers();
        FAIL() << "a missing server database was opened";
    } catch (const fb::Error &e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_FALSE(std::filesystem::exists(g_env.root.File("data/absent.fdb"))) << "never created implicitly";
}

} // namespace
