// Where the running program lives, for the data files installed beside it.
#pragma once

#include <filesystem>

namespace platform {

// The running executable's full path, or an empty path when the system cannot tell.
std::filesystem::path ExecutablePath();

// The folder of the running executable, or the current folder when the system cannot tell.
std::filesystem::path ExecutableFolder();

} // namespace platform
