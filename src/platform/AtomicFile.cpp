#include "platform/AtomicFile.h"
#include "platform/PlatformError.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string &path, int err)
{
    throw EPlatformError("Cannot write " + path + ": " + std::strerror(err));
}

std::string FolderOf(const std::string &path)
{
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

void SyncFolderOf(const std::string &path)
{
    FileDescriptor fd(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get()); // makes the rename itself durable; a failure here loses nothing
}

// Links in /proc stand for open descriptors (/dev/stdout -> /proc/self/fd/1 -> "pipe:[..]" or a
// file the shell opened); what they name is not a path to rename over.
bool IsInProc(const std::string &folder)
{
    std::error_code ec;
    const std::string real = fs::weakly_canonical(folder, ec).string();
    return !ec && (real == "/proc" || real.rfind("/proc/", 0) == 0);
}

void WriteAll(const std::string &path, int fd, std::string_view bytes)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(path, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The kernel's protected_symlinks rule, applied to the links this code follows itself: in a sticky
// folder that anyone may write to, a link is followed only when it belongs to the writer or to the
// folder's owner.
void RefuseLinkPlantedByAnother(const std::string &path, const std::string &folder, const struct stat &link)
{
    struct stat dir = {};
    if (::stat(folder.c_str(), &dir) != 0)
        return; // the link itself will fail to resolve with its own reason
    const bool stickyAndOpen = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    if (stickyAndOpen && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid)
        throw EPlatformError("Cannot write " + path + ": it is a link that another user put in " + folder +
                             ", a folder anyone can write to; it is not followed");
}

enum class TargetKind { NewFile, RegularFile, Direct, DirectAppend };

struct Target {
    std::string path; // what is opened or renamed over
    TargetKind kind = TargetKind::NewFile;
    struct stat st = {};
};

// Follows the chain of symbolic links at the end of path, as open() would, but stops at the file
// that will be replaced so the links themselves stay.
Target Resolve(const std::string &path)
{
    Target t;
    t.path = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(t.path.c_str(), &t.st) != 0) {
            if (errno == ENOENT)
                return t; // a new file (its folder is checked when the temporary file is made)
            Fail(path, errno);
        }
        if (S_ISREG(t.st.st_mode)) {
            t.kind = TargetKind::RegularFile;
            return t;
        }
        if (S_ISDIR(t.st.st_mode))
            Fail(path, EISDIR);
        if (!S_ISLNK(t.st.st_mode)) {
            t.kind = TargetKind::Direct;
            return t;
        }
        if (hops >= 40) // the kernel's own limit on links followed
            Fail(path, ELOOP);
        const std::string folder = FolderOf(t.path);
        RefuseLinkPlantedByAnother(path, folder, t.st);
        if (IsInProc(folder)) {
            // The kernel reopens what the descriptor refers to; appending keeps what the caller's
            // shell has already written there (`>>`), and is the same as writing for a fresh `>`.
            t.path = path;
            struct stat followed = {};
            if (::stat(path.c_str(), &followed) != 0)
                Fail(path, errno);
            if (S_ISDIR(followed.st_mode))
                Fail(path, EISDIR);
            t.kind = S_ISREG(followed.st_mode) ? TargetKind::DirectAppend : TargetKind::Direct;
            return t;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(t.path.c_str(), link.data(), link.size());
        if (n < 0)
            Fail(path, errno);
        if (static_cast<std::size_t>(n) >= link.size())
            Fail(path, ENAMETOOLONG);
        link.resize(static_cast<std::size_t>(n));
        t.path = fs::path(link).is_absolute() ? link : (fs::path(folder) / link).string();
    }
}

} // namespace

AtomicFileSet::~AtomicFileSet()
{
    if (m_committed)
        return;
    for (const Pending &p : m_pending)
        if (!p.temp.empty())
            ::unlink(p.temp.c_str());
}

void AtomicFileSet::Add(const std::string &path, std::string_view bytes, unsigned mode, bool secret)
{
    if (m_committed)
        throw std::logic_error("AtomicFileSet: Add after Commit");
    const Target target = Resolve(path);
    Pending pending;
    pending.path = path;
    pending.target = target.path;

    if (target.kind == TargetKind::Direct || target.kind == TargetKind::DirectAppend) {
        // Opened now, so a target that cannot be written stops the set before anything changes. A
        // FIFO's open waits for its reader, as a shell's redirection does.
        const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (target.kind == TargetKind::DirectAppend ? O_APPEND : 0);
        int fd;
        do
            fd = ::open(target.path.c_str(), flags);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            Fail(path, errno);
        pending.direct.reset(fd);
        pending.bytes.assign(bytes);
        m_pending.push_back(std::move(pending));
        return;
    }

    // A unique name, so two writers of the same file never share a temporary file.
    pending.temp = target.path + ".tmp.XXXXXX";
    FileDescriptor fd(::mkostemp(pending.temp.data(), O_CLOEXEC));
    if (!fd)
        Fail(path, errno);
    // Registered at once, so the destructor removes it whatever fails below.
    m_pending.push_back(std::move(pending));
    const std::string &temp = m_pending.back().temp;
    auto failHere = [&](int err) {
        ::unlink(temp.c_str());
        m_pending.pop_back();
        Fail(path, err);
    };

    if (target.kind == TargetKind::RegularFile) {
        // A replaced file keeps who owns it where we may say so (root, or a group we are in) ...
        if ((target.st.st_uid != ::geteuid() || target.st.st_gid != ::getegid()) &&
            ::fchown(fd.get(), target.st.st_uid, target.st.st_gid) != 0 &&
            ::fchown(fd.get(), static_cast<uid_t>(-1), target.st.st_gid) != 0) {
            // Neither owner nor group could be kept: the file is ours, its content still replaced.
        }
        // ... and always its permission bits, after the chown, which may clear set-id bits; a secret
        // never keeps bits that let others read it.
        if (::fchmod(fd.get(), secret ? static_cast<mode_t>(mode) : target.st.st_mode & 07777) != 0)
            failHere(errno);
    } else {
        // mkostemp creates the file 0600; a new file gets the permissions asked for, less the umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd.get(), static_cast<mode_t>(mode) & (secret ? 07777 : ~mask)) != 0)
            failHere(errno);
    }
    try {
        WriteAll(path, fd.get(), bytes);
    } catch (...) {
        ::unlink(temp.c_str());
        m_pending.pop_back();
        throw;
    }
    if (::fsync(fd.get()) != 0)
        failHere(errno);
    if (const int err = fd.Close(); err != 0)
        failHere(err);
}

void AtomicFileSet::Commit()
{
    if (m_committed)
        throw std::logic_error("AtomicFileSet: Commit twice");
    for (Pending &p : m_pending) {
        if (!p.direct)
            continue;
        WriteAll(p.path, p.direct.get(), p.bytes);
        // Regular files behind /proc links get synced; pipes and terminals cannot be (EINVAL).
        if (::fsync(p.direct.get()) != 0 && errno != EINVAL && errno != EROFS)
            Fail(p.path, errno);
        if (const int err = p.direct.Close(); err != 0)
            Fail(p.path, err);
    }
    // The temporary files sit beside their targets and the targets were checked not to be folders,
    // so a rename here fails only if the folder changed under us since Add().
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        Pending &p = m_pending[i];
        if (p.temp.empty())
            continue;
        if (::rename(p.temp.c_str(), p.target.c_str()) != 0)
            Fail(p.path, errno);
        p.temp.clear();
        SyncFolderOf(p.target);
    }
    m_committed = true;
}

void WriteFileAtomically(const std::string &path, std::string_view bytes, unsigned mode)
{
    AtomicFileSet set;
    set.Add(path, bytes, mode);
    set.Commit();
}

void WriteSecretFileAtomically(const std::string &path, std::string_view bytes)
{
    AtomicFileSet set;
    set.Add(path, bytes, 0600, true);
    set.Commit();
}

} // namespace platform
