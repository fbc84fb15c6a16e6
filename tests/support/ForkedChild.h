// A forked copy of the test process for tests that must kill a program in the middle of its work:
// the child runs a function and reports to the parent through a pipe; the parent SIGKILLs it at
// a moment of its choosing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

class ForkedChild {
public:
    // The child's end of the report pipe.
    class Channel {
    public:
        explicit Channel(int fd) : m_fd(fd) {}
        // Writes everything; throws std::runtime_error on failure.
        void Send(std::string_view bytes);

    private:
        int m_fd;
    };

    // Forks; the child runs `body` and ends with status 0 (1 when body throws) without running
    // the parent's exit handlers. Throws std::runtime_error when no child can be made.
    explicit ForkedChild(std::function<void(Channel &)> body);
    // Kills and reaps a child that still runs.
    ~ForkedChild();
    ForkedChild(const ForkedChild &) = delete;
    ForkedChild &operator=(const ForkedChild &) = delete;

    // SIGKILL, then waits for the child to end.
    void Kill();
    // Waits for the child to end and returns its exit status (-1 when a signal ended it).
    int Wait();
    // Everything the child sent; blocks until the child's end of the pipe is closed (call after
    // Kill or Wait).
    std::string ReadAll();

private:
    int m_pid = -1;
    int m_read = -1;
    int m_status = 0;
    bool m_reaped = false;
};

} // namespace testsupport
