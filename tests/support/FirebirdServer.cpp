#include "FirebirdServer.h"

#include "ChildProcess.h"
#include "data/FirebirdClient.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

const char *const kFirebirdServerBinary = "/usr/sbin/firebird";

namespace {
const char *const kFirebirdRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
}

bool FirebirdServerInstalled()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(kFirebirdServerBinary, ec);
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return !ec && fs::is_regular_file(status) && (status.permissions() & exec) != fs::perms::none;
}

FirebirdServerRoot::FirebirdServerRoot() : port(FreeLoopbackPort())
{
    namespace fs = std::filesystem;
    for (const char *entry : {"plugins", "intl", "firebird.msg", "plugins.conf", "lib", "UDF"})
        if (fs::exists(fs::path(kFirebirdRoot) / entry))
            fs::create_directory_symlink(fs::path(kFirebirdRoot) / entry, root.Path() / entry);
    fs::create_directory(root.File("lock"));
    fs::create_directory(root.File("data"));
    std::ofstream(root.File("firebird.conf")) << "RemoteServicePort = " << port << "\n"
                                              << "RemoteBindAddress = 127.0.0.1\n"
                                              << "SecurityDatabase = " << root.File("security3.fdb") << "\n"
                                              << "ServerMode = Super\nAuthServer = Srp\nUserManager = Srp\n";
    std::ofstream(root.File("databases.conf"))
        << "security.db = " << root.File("security3.fdb") << "\n{\n  RemoteAccess = false\n}\n";
    ::setenv("FIREBIRD", root.Path().c_str(), 1);
    ::setenv("FIREBIRD_LOCK", root.File("lock").c_str(), 1);
}

FirebirdServer::FirebirdServer(const FirebirdServerRoot &root) : m_root(root)
{
    // The security database with the SYSDBA account, made through the embedded engine.
    fb::Connection security;
    security.setDatabaseName(root.root.File("security3.fdb"));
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

    m_server = std::make_unique<BackgroundProcess>(kFirebirdServerBinary);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!LoopbackPortOpen(root.port)) {
        if (!m_server->Running())
            throw std::runtime_error("the Firebird server exited at start-up");
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the Firebird server did not listen within 30 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The server is stopped (SIGTERM, then SIGKILL after 10 s) when m_server goes.
FirebirdServer::~FirebirdServer() = default;

std::string FirebirdServer::databaseName(const std::string &file) const
{
    return "127.0.0.1/" + std::to_string(m_root.port) + ":" + m_root.root.File("data/" + file);
}

} // namespace testsupport
