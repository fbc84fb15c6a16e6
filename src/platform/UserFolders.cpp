#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct KindInfo {
    const char *variable;
    const char *underHome;
    const char *what; // for the message
};

KindInfo Info(UserFolderKind kind)
{
    switch (kind) {
    case UserFolderKind::Config:
        return {"XDG_CONFIG_HOME", "/.config", "settings"};
    case UserFolderKind::Data:
        return {"XDG_DATA_HOME", "/.local/share", "data files"};
    case UserFolderKind::State:
        return {"XDG_STATE_HOME", "/.local/state", "state files"};
    case UserFolderKind::Cache:
        return {"XDG_CACHE_HOME", "/.cache", "cached files"};
    }
    return {"XDG_DATA_HOME", "/.local/share", "data files"};
}

// An absolute folder without trailing slashes ("/" stays "/"); nullopt for empty or relative values,
// which would make the place depend on the current folder.
std::optional<std::string> Usable(const std::optional<std::string> &value)
{
    if (!value || value->empty() || (*value)[0] != '/')
        return std::nullopt;
    std::string folder = *value;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::optional<std::string> ProcessEnvironment(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> Home(const EnvironmentLookup &environment, const HomeLookup &passwordHome)
{
    if (auto home = Usable(environment("HOME")))
        return home;
    return Usable(passwordHome());
}

} // namespace

std::optional<std::string> PasswordDatabaseHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
    for (;;) {
        struct passwd entry = {};
        struct passwd *found = nullptr;
        const int err = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0 || !found || !found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

std::string ResolveUserFolder(UserFolderKind kind, const EnvironmentLookup &environment, const HomeLookup &passwordHome)
{
    const KindInfo info = Info(kind);
    if (auto folder = Usable(environment(info.variable)))
        return *folder;
    if (auto home = Home(environment, passwordHome))
        return (*home == "/" ? std::string() : *home) + info.underHome;
    throw UserFolderError(std::string("Cannot tell where to keep the ") + info.what + ": neither " + info.variable +
                          " nor HOME names an absolute folder, and the password database has no home folder "
                          "for this user");
}

std::string UserFolder(UserFolderKind kind)
{
    return ResolveUserFolder(kind, ProcessEnvironment, PasswordDatabaseHome);
}

std::string UserHomeFolder()
{
    if (auto home = Home(ProcessEnvironment, PasswordDatabaseHome))
        return *home;
    throw UserFolderError("Cannot tell the user's home folder: HOME does not name an absolute folder, and the "
                          "password database has no home folder for this user");
}

} // namespace platform
