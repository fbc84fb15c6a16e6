#include "platform/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1;

void OnSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal the UI thread has yet to read: nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(g_writeEnd.load(std::memory_order_relaxed), &number, 1);
    errno = savedErrno;
}

} // namespace

int TerminationSignals::Watch()
{
    if (g_readEnd >= 0)
        return g_readEnd;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    g_writeEnd.store(ends[1], std::memory_order_relaxed);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "sigaction");
    g_readEnd = ends[0];
    return g_readEnd;
}

int TerminationSignals::Take() noexcept
{
    if (g_readEnd < 0)
        return 0;
    int first = 0;
    unsigned char number;
    while (::read(g_readEnd, &number, 1) == 1)
        if (first == 0)
            first = number;
    return first;
}

const char *TerminationSignals::Name(int signal) noexcept
{
    switch (signal) {
    case SIGTERM:
        return "TERM";
    case SIGINT:
        return "INT";
    case SIGHUP:
        return "HUP";
    default:
        return "?";
    }
}

void TerminationSignals::EndProcess(int status) noexcept
{
    std::fflush(nullptr);
    ::_exit(status);
}

void TerminationSignals::EndProcessOnSignal(const char *program)
{
    const int fd = Watch();
    std::thread([fd, program] {
        for (;;) {
            pollfd ready = {fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return;
            const int signal = Take();
            if (signal == 0)
                continue;
            const std::string line = std::string(program) + ": ended by SIG" + Name(signal) + "\n";
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
            ::_exit(128 + signal);
        }
    }).detach();
}

} // namespace platform
