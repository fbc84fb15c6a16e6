// A Firebird server of the tests: its own root (configuration, security database, lock folder) in
// a temporary folder, listening on a free loopback port, stopped when the test program ends.
#pragma once

#include "TempFolder.h"

#include <memory>
#include <string>

namespace testsupport {

class BackgroundProcess;

// Where Debian's firebird3.0-server puts the server.
extern const char *const kFirebirdServerBinary;

// Whether the server binary is installed and executable; tests that need it skip otherwise.
bool FirebirdServerInstalled();

// The private root: the system's plugins and messages, our own configuration. The client library of
// this process (and of its children) reads the same root through FIREBIRD, so it must exist before
// the library's first use: a static instance in the test program does that.
struct FirebirdServerRoot {
    TempFolder root{"tw-fbserver"};
    int port;

    FirebirdServerRoot();
};

// The server itself, with the account SYSDBA / quillfern (the program's default login).
class FirebirdServer {
public:
    // Throws std::runtime_error when the server does not come up within 30 s.
    explicit FirebirdServer(const FirebirdServerRoot &root);
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    // The connection string of a database file in the server's data folder.
    std::string databaseName(const std::string &file) const;

private:
    const FirebirdServerRoot &m_root;
    std::unique_ptr<BackgroundProcess> m_server;
};

} // namespace testsupport
