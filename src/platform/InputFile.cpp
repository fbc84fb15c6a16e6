#include "platform/InputFile.h"

#include <filesystem>
#include <system_error>

namespace platform {

void RefuseFolder(const std::string &path)
{
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_directory(path, ec))
        throw NotAFileError(path + " is a folder");
}

std::ifstream OpenInputFile(const std::string &path)
{
    RefuseFolder(path);
    return std::ifstream(path, std::ios::binary);
}

} // namespace platform
