#include "platform/ProgramFolder.h"

#include <system_error>

namespace platform {

std::filesystem::path ExecutablePath()
{
    // /proc/self/exe also answers before any toolkit is up (--help, --version).
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::filesystem::path ExecutableFolder()
{
    const std::filesystem::path exe = ExecutablePath();
    if (!exe.empty())
        return exe.parent_path();
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : current;
}

} // namespace platform
