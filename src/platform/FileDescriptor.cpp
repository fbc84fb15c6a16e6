#include "platform/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

void FileDescriptor::reset(int fd) noexcept
{
    const int old = std::exchange(m_fd, fd);
    if (old >= 0)
        ::close(old); // Linux frees the descriptor even when close reports EINTR: never retry
}

int FileDescriptor::Close() noexcept
{
    const int fd = release();
    if (fd < 0)
        return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

} // namespace platform
