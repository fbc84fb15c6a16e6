#include "platform/FirebirdEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void PrepareFirebirdLockFolder()
{
    if (std::getenv("FIREBIRD_LOCK"))
        return;
    std::string dir;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        dir = std::string(runtime) + "/tallywise-firebird";
    else
        dir = "/tmp/tallywise-firebird-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    // Only a real folder of our own will do; anything else leaves Firebird's default in place.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return;
    ::setenv("FIREBIRD_LOCK", dir.c_str(), 0);
}

} // namespace platform
