// Shared pieces of the database tests: temporary folders and a private Firebird lock folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace dbtest {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-db-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The engine's lock files go to a folder of this test run, never to a shared system folder.
// Must run before the first connection: a static instance in each test program does that.
struct PrivateFirebirdLock {
    TempFolder folder;
    PrivateFirebirdLock() { ::setenv("FIREBIRD_LOCK", folder.path().c_str(), 1); }
};

} // namespace dbtest
