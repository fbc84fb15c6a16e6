/*
 * Thin wrappers over POSIX calls that the tests need: giving a file or a link to another owner,
 * making a named pipe, opening a file for reading, probing descriptors for being open or readable,
 * and reading the file-creation mask. Each wrapper that throws builds its message from the path
 * and strerror(errno).
 */
#include "SystemHelpers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

bool RunningAsRoot() { return ::geteuid() == 0; }

void ChangeOwner(const std::string &path, unsigned uid)
{
    // A group ID of -1 tells chown to leave the file's group as it is; the same holds for lchown
    // below.
    if (::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0)
        throw std::runtime_error("cannot give " + path + " to user " + std::to_string(uid) + ": " +
                                 std::strerror(errno));
}

void ChangeLinkOwner(const std::string &path, unsigned uid)
{
    if (::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0)
        throw std::runtime_error("cannot give the link " + path + " to user " + std::to_string(uid) + ": " +
                                 std::strerror(errno));
}

void MakeFifo(const std::string &path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the named pipe " + path + ": " + std::strerror(errno));
}

int OpenForReading(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    return fd;
}

// F_GETFD returns -1 for a number that is not an open descriptor.
bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

unsigned CurrentUmask()
{
    // The only way to read the mask is to set it; it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

bool HasInputWaiting(int fd)
{
    // A zero timeout makes poll return at once, so this only samples the descriptor; a result of 1
    // with POLLIN set means a read would not block.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace testsupport
