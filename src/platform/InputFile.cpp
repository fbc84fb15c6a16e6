#include "platform/InputFile.h"
#include "platform/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

void RefuseFolder(const std::string &path)
{
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_directory(path, ec))
        throw NotAFileError(path + " is a folder");
}

namespace {

[[noreturn]] void CannotRead(const std::string &path, const std::string &reason)
{
    throw EPlatformError("Cannot read " + path + ": " + reason);
}

} // namespace

bool CheckReadableFile(const std::string &path)
{
    RefuseFolder(path);
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        CannotRead(path, std::strerror(errno));
    }
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            CannotRead(path, "it is a link to a file that does not exist");
        CannotRead(path, std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        throw NotAFileError("Cannot read " + path + ": it is not a regular file");
    if (::access(path.c_str(), R_OK) != 0)
        CannotRead(path, std::strerror(errno));
    return true;
}

std::string ReadFileStart(const std::string &path, std::size_t count)
{
    if (!CheckReadableFile(path))
        CannotRead(path, std::strerror(ENOENT));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        CannotRead(path, std::strerror(errno));
    std::string bytes(count, '\0');
    std::size_t got = 0;
    int err = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (err != 0)
        CannotRead(path, std::strerror(err));
    bytes.resize(got);
    return bytes;
}

std::ifstream OpenInputFile(const std::string &path)
{
    RefuseFolder(path);
    return std::ifstream(path, std::ios::binary);
}

} // namespace platform
