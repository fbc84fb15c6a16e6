#include "platform/FirebirdEnvironment.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder that exists (or is made here) with mode 0700 and belongs to this user; anything else
// (a link, a file, somebody else's folder) is refused.
bool privateFolder(const std::string &dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

std::string FirebirdUserFolder()
{
    const std::string dir = "/tmp/tallywise-firebird-" + std::to_string(::getuid());
    return privateFolder(dir) ? dir : std::string();
}

bool FirebirdFileOfThisUser(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 || st.st_uid == ::getuid();
}

std::string FirebirdDatabaseLockFolder(const std::string &path)
{
    const std::string base = FirebirdUserFolder();
    if (base.empty() || path.empty())
        return {};
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec)
        return {};
    // FNV-1a over the bytes of the path: stable across builds and versions of the program, which
    // must all agree on the folder of a file.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : canonical.native()) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/db-%016llx", static_cast<unsigned long long>(hash));
    const std::string dir = base + name;
    return privateFolder(dir) ? dir : std::string();
}

void SetFirebirdLockFolder(const std::string &folder) { ::setenv("FIREBIRD_LOCK", folder.c_str(), 1); }

void GiveNewDatabaseUserMode(const std::string &path)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(path.c_str(), 0666 & ~mask) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + path);
}

void PrepareFirebirdEmbeddedConfig(const std::string &installedConf)
{
    if (std::getenv("FIREBIRD"))
        return;
    const std::string base = FirebirdUserFolder();
    if (base.empty())
        return;
    const std::string root = base + "/root";
    if (!privateFolder(root))
        return;
    std::string conf = std::string("# Written by Tallywise: the embedded engine shares local database files between\n"
                                   "# the processes of this machine.\n"
                                   "ServerMode = ") +
                       FirebirdSharedServerMode + "\n";
    if (::access(installedConf.c_str(), R_OK) == 0)
        conf += "include " + installedConf + "\n";
    const std::string file = root + "/firebird.conf";
    std::ostringstream current;
    current << std::ifstream(file, std::ios::binary).rdbuf();
    try {
        if (current.str() != conf)
            WriteFileAtomically(file, conf, 0600);
    } catch (const std::exception &) {
        return; // the engine's own configuration stays
    }
    ::setenv("FIREBIRD", root.c_str(), 0);
}

} // namespace platform
