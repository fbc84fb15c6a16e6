#include "DeviceNodes.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace testsupport {

bool MakeMemoryDevice(const std::string &path, MemoryDevice device)
{
    // Linux's memory devices: major 1, minor 3 for null, 7 for full.
    const dev_t number = ::makedev(1, device == MemoryDevice::Null ? 3 : 7);
    if (::mknod(path.c_str(), S_IFCHR | 0666, number) == 0)
        return true;
    if (errno == EPERM)
        return false;
    throw std::runtime_error("cannot make the device node " + path + ": " + std::strerror(errno));
}

bool IsCharacterDevice(const std::string &path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool IsFifo(const std::string &path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace testsupport
