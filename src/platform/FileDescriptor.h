// The one owner of an operating-system file descriptor: closes it exactly once, on destruction or
// reset, so no code path (early return, exception) leaks or double-closes a descriptor.
#pragma once

#include <utility>

namespace platform {

class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and takes fd. A close error is ignored here: callers that
    // must know whether buffered data reached the file call Close() instead.
    void reset(int fd = -1) noexcept;
    // Closes now and reports the result (0, or the errno value), for writes whose success matters.
    int Close() noexcept;

private:
    int m_fd = -1;
};

} // namespace platform
