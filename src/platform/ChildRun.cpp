/*
 * Runs a function in a forked child process and reports how it ended: the child exits with what
 * the function returns (1 if it throws) and dies by SIGKILL if the parent dies first. With no
 * timeout the parent simply waits. With a timeout it polls the child every 5 ms and kills and
 * reaps it at the deadline.
 */
#include "platform/ChildRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

ChildOutcome RunInChildProcess(const std::function<int()> &body, int timeoutMs)
{
    // Taken before fork so the child can tell whether its parent ended before the death signal was
    // set.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1); // the parent ended before the line above
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    // Zero or negative means no limit: a blocking wait, retried when a signal interrupts it.
    if (timeoutMs <= 0) {
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (done == pid && WIFSIGNALED(status))
            return {ChildOutcome::Kind::Crashed, WTERMSIG(status)};
        // A wait that fails for another reason is reported as exit code 1.
        return {ChildOutcome::Kind::Exited, done == pid ? WEXITSTATUS(status) : 1};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFSIGNALED(status))
                return {ChildOutcome::Kind::Crashed, WTERMSIG(status)};
            return {ChildOutcome::Kind::Exited, WEXITSTATUS(status)};
        }
        if (done < 0 && errno != EINTR)
            return {ChildOutcome::Kind::Exited, 1};
        // The killed child is reaped so it does not stay behind as a zombie.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {ChildOutcome::Kind::TimedOut, 0};
        }
        // The poll interval means a timeout can end up to about 5 ms late.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace platform
