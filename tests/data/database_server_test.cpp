// TdmDatabase against a real Firebird server on loopback, started by this test with its own
// configuration, security database and lock folder, and stopped at the end.
#include "DatabaseTestSupport.h"
#include "data/FirebirdClient.h"
#include "data/Database.h"
#include "dataset/MemDataSet.h"

#include <gtest/gtest.h>

#include "../support/ChildProcess.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace {

const char *const kServer = "/usr/sbin/firebird";
const char *const kFirebirdRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// A private Firebird root: the system's plugins and messages, our own configuration. The client
// library of this process reads the same root (FIREBIRD), so it must be set before its first use.
struct ServerEnvironment {
    testsupport::TempFolder root;
    int port = testsupport::FreeLoopbackPort();

    ServerEnvironment()
    {
        namespace fs = std::filesystem;
        for (const char *entry : {"plugins", "intl", "firebird.msg", "plugins.conf", "lib", "UDF"})
            if (fs::exists(fs::path(kFirebirdRoot) / entry))
                fs::create_directory_symlink(fs::path(kFirebirdRoot) / entry, fs::path(root.Path()) / entry);
        fs::create_directory(root.File("lock"));
        fs::create_directory(root.File("data"));
        std::ofstream(root.File("firebird.conf")) << "RemoteServicePort = " << port << "\n"
                                                  << "RemoteBindAddress = 127.0.0.1\n"
                                                  << "SecurityDatabase = " << root.File("security3.fdb") << "\n"
                                                  << "ServerMode = Super\nAuthServer = Srp\nUserManager = Srp\n";
        std::ofstream(root.File("databases.conf")) << "security.db = " << root.File("security3.fdb")
                                                   << "\n{\n  RemoteAccess = false\n}\n";
        ::setenv("FIREBIRD", root.Path().c_str(), 1);
        ::setenv("FIREBIRD_LOCK", root.File("lock").c_str(), 1);
    }
};

ServerEnvironment g_env;

class FirebirdServer {
public:
    FirebirdServer()
    {
        // The security database with the SYSDBA account, made through the embedded engine.
        fb::Connection security;
        security.setDatabaseName(g_env.root.File("security3.fdb"));
        security.setUser("SYSDBA");
        security.createDatabase(4096);
        {
            fb::Transaction tr(security);
            fb::Statement s(security, tr);
            s.setSql("CREATE USER SYSDBA PASSWORD 'quillfern'");
            s.prepare();
            s.execute();
            tr.commit();
        }
        security.setConnected(false);

        m_server = std::make_unique<testsupport::BackgroundProcess>(kServer);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!testsupport::LoopbackPortOpen(g_env.port)) {
            if (!m_server->Running())
                throw std::runtime_error("the Firebird server exited at start-up");
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the Firebird server did not listen within 30 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The server is stopped (SIGTERM, then SIGKILL after 10 s) when m_server goes.
    std::string databaseName(const std::string &file) const
    {
        return "127.0.0.1/" + std::to_string(g_env.port) + ":" + g_env.root.File("data/" + file);
    }

private:
    std::unique_ptr<testsupport::BackgroundProcess> m_server;
};

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::file_status status = fs::status(kServer, ec);
        const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        if (!ec && fs::is_regular_file(status) && (status.permissions() & exec) != fs::perms::none)
            server = std::make_unique<FirebirdServer>();
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "the Firebird server binary " << kServer
                         << " is not installed (Debian package firebird3.0-server)";
    }
    static std::unique_ptr<FirebirdServer> server;
};
std::unique_ptr<FirebirdServer> ServerTest::server;

TEST_F(ServerTest, TwoClientsAddCountingsAtTheSameTime)
{
    const std::string name = server->databaseName("shop.fdb");
    {
        TdmDatabase creator(TDatabaseOptions{name});
        creator.CreateDatabase(); // a server path is never created implicitly
        creator.EnsureConnected();
    }
    constexpr int perClient = 40;
    std::vector<std::int32_t> ids[2];
    std::string errors[2];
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
        perTill[r->GetAnsiString("CASHDRAWER") == "Till 1"]++;
    }
    EXPECT_EQ(stored, returned);
    EXPECT_EQ(perTill[0], perClient);
    EXPECT_EQ(perTill[1], perClient);
}

TEST_F(ServerTest, WrongPasswordAndMissingDatabaseGiveTheServersMessage)
{
    TDatabaseOptions wrong{server->databaseName("shop2.fdb")};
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
