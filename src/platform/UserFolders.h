// Where a user's own files go: the base folders of the XDG rules (configuration, data, state,
// cache). Each comes from its XDG variable when that names an absolute folder (relative values are
// ignored, as the rules say), else from the home folder: HOME when absolute, else the user's entry in
// the password database, as desktop libraries do. When none of these gives a folder the lookup
// fails with a message saying so, rather than guessing a place such as "/" or the current folder.
#pragma once

#include "platform/PlatformError.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

enum class UserFolderKind { Config, Data, State, Cache };

class UserFolderError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

// The base folder of kind (no "Tallywise" appended), without a trailing slash. Not created here.
// Throws UserFolderError.
std::string UserFolder(UserFolderKind kind);

// The user's home folder: HOME when absolute, else the password database. Throws UserFolderError.
std::string UserHomeFolder();

// The home folder the password database gives the process's user; nullopt when it has none.
std::optional<std::string> PasswordDatabaseHome();

// The rules above over given sources, so they can be checked without touching the process:
// environment(name) returns a variable's value (nullopt when unset); passwordHome() the database's.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string &name)>;
using HomeLookup = std::function<std::optional<std::string>()>;
std::string ResolveUserFolder(UserFolderKind kind, const EnvironmentLookup &environment,
                              const HomeLookup &passwordHome);

} // namespace platform
