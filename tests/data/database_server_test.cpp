// TdmDatabase against a real Firebird server on loopback, started by this test with its own
// configuration, security database and lock folder, and stopped at the end.
#include "DatabaseTestSupport.h"
#include "data/FirebirdClient.h"
#include "data/Database.h"
#include "dataset/MemDataSet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char *const kServer = "/usr/sbin/firebird";
const char *const kFirebirdRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

bool portOpen(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool open = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return open;
}

// A private Firebird root: the system's plugins and messages, our own configuration. The client
// library of this process reads the same root (FIREBIRD), so it must be set before its first use.
struct ServerEnvironment {
    dbtest::TempFolder root;
    int port = freeLoopbackPort();

    ServerEnvironment()
    {
        namespace fs = std::filesystem;
        for (const char *entry : {"plugins", "intl", "firebird.msg", "plugins.conf", "lib", "UDF"})
            if (fs::exists(fs::path(kFirebirdRoot) / entry))
                fs::create_directory_symlink(fs::path(kFirebirdRoot) / entry, fs::path(root.path()) / entry);
        fs::create_directory(root.file("lock"));
        fs::create_directory(root.file("data"));
        std::ofstream(root.file("firebird.conf")) << "RemoteServicePort = " << port << "\n"
                                                  << "RemoteBindAddress = 127.0.0.1\n"
                                                  << "SecurityDatabase = " << root.file("security3.fdb") << "\n"
                                                  << "ServerMode = Super\nAuthServer = Srp\nUserManager = Srp\n";
        std::ofstream(root.file("databases.conf")) << "security.db = " << root.file("security3.fdb")
                                                   << "\n{\n  RemoteAccess = false\n}\n";
        ::setenv("FIREBIRD", root.path().c_str(), 1);
        ::setenv("FIREBIRD_LOCK", root.file("lock").c_str(), 1);
    }
};

ServerEnvironment g_env;

class FirebirdServer {
public:
    FirebirdServer()
    {
        // The security database with the SYSDBA account, made through the embedded engine.
        fb::Connection security;
        security.setDatabaseName(g_env.root.file("security3.fdb"));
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

        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(kServer, kServer, static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!portOpen(g_env.port)) {
            int status;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                throw std::runtime_error("the Firebird server exited at start-up");
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the Firebird server did not listen within 30 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~FirebirdServer()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::string databaseName(const std::string &file) const
    {
        return "127.0.0.1/" + std::to_string(g_env.port) + ":" + g_env.root.file("data/" + file);
    }

private:
    pid_t m_pid = -1;
};

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (::access(kServer, X_OK) == 0)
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
    EXPECT_FALSE(std::filesystem::exists(g_env.root.file("data/absent.fdb"))) << "never created implicitly";
}

} // namespace
