// The process environment the embedded Firebird engine needs before it starts.
#pragma once

#include <string>

namespace platform {

// The engine's setting that lets several processes of this machine open one local database file at
// the same time (each with its own page cache, coordinated through the shared lock table in the
// lock folder). The engine's default mode ("Super") opens a file exclusively.
inline constexpr const char *FirebirdSharedServerMode = "SuperClassic";

// The private per-user folder of the embedded engine: /tmp/tallywise-firebird-<uid>, created 0700.
// It depends on the user alone (not on the session's XDG_RUNTIME_DIR or TMPDIR), so the program, a
// cron job and a shell of the same user all find the same lock table. Empty when the folder cannot
// be made or is not a real folder of this user.
std::string FirebirdUserFolder();

// Whether the local database file `path` belongs to this user (true when it does not exist). The
// lock table through which processes share a file lives in the user's own folder, so processes of
// two users on one file would not see each other's locks and could damage it: a file of another
// user is not opened.
bool FirebirdFileOfThisUser(const std::string &path);

// The lock folder of the engine for the local database file `path`: a folder of its own under
// FirebirdUserFolder(), named by a hash of the file's canonical path (links and "." or ".." resolved;
// a missing file by its folder's), so every process of this user on one file finds the same lock
// table and processes on different files share nothing (a process killed on one file cannot hold up
// another). Empty when the folder cannot be made.
std::string FirebirdDatabaseLockFolder(const std::string &path);

// Points FIREBIRD_LOCK, where the engine keeps its lock table, event, trace and monitoring blocks,
// at `folder`. Firebird's default (/tmp/firebird) belongs to the server's account once the server
// package is installed and cannot be used by a desktop user. The engine reads it once, when it
// starts.
void SetFirebirdLockFolder(const std::string &folder);

// Whether this program's process-shared mutexes are robust (RobustEngineMutexes.cpp): a lock whose
// holder was killed succeeds instead of waiting forever. Linking a caller of this keeps them in.
bool RobustSharedMutexesInstalled();

// Gives a database file the engine has just created the permissions any new file of the user gets
// (0666 less the umask): the engine makes it 0660 whatever the umask. Throws std::system_error.
void GiveNewDatabaseUserMode(const std::string &path);

// When FIREBIRD (the engine's root folder, where it reads firebird.conf) is not set, points it at
// FirebirdUserFolder()/root holding a firebird.conf of ours: ServerMode FirebirdSharedServerMode,
// then the installation's own firebird.conf (`installedConf`, when readable) for everything else.
// The first value of a key wins in firebird.conf, so ours holds. A FIREBIRD set by the administrator
// (or a test's own server root) is left alone. Must run before the client library's first call.
void PrepareFirebirdEmbeddedConfig(const std::string &installedConf = "/etc/firebird/3.0/firebird.conf");

} // namespace platform
