#include "platform/ProcessStats.h"
#include "platform/PlatformError.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace platform {

std::size_t PeakResidentBytes()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024; // Linux reports kilobytes
}

ChildRun RunAndMeasure(const std::vector<std::string> &argv)
{
    if (argv.empty())
        throw EPlatformError("no program to run");
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (const int error = ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ))
        throw EPlatformError("cannot run " + argv[0] + ": " + std::strerror(error));
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            throw EPlatformError("cannot wait for " + argv[0] + ": " + std::strerror(errno));
    const auto end = std::chrono::steady_clock::now();
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    ChildRun run;
    run.CpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.WallSeconds = std::chrono::duration<double>(end - start).count();
    run.PeakResidentBytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace platform
