#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string &path, int err)
{
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(err));
}

void SyncFolderOf(const std::string &path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get()); // makes the rename itself durable; a failure here loses nothing
}

} // namespace

void WriteFileAtomically(const std::string &path, std::string_view bytes, unsigned mode)
{
    // A unique name, so two writers of the same file never share a temporary file.
    std::string temp = path + ".tmp.XXXXXX";
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd)
        Fail(path, errno);
    struct TempRemover {
        const std::string &name;
        bool keep = false;
        ~TempRemover()
        {
            if (!keep)
                ::unlink(name.c_str());
        }
    } remover{temp};

    // mkostemp creates the file 0600; a new file gets the permissions asked for, less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), static_cast<mode_t>(mode) & ~mask) != 0)
        Fail(path, errno);
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(path, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0)
        Fail(path, errno);
    if (const int err = fd.Close(); err != 0)
        Fail(path, err);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        Fail(path, errno);
    remover.keep = true;
    SyncFolderOf(path);
}

} // namespace platform
