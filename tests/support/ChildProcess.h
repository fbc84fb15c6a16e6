// Child processes for the tests (the CLI under test, PDF checking tools, a Firebird server): the
// test suite's own small layer over the process calls, so test code includes no system headers.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int ExitCode = -1; // the exit status; 128 + signal when killed; -1 when it could not start
    std::string Out;
    std::string Err;
};

// Runs argv[0] (a path, or with searchPath a name looked up on PATH) without a shell, feeds `input`
// to its standard input and captures what it prints. Throws when the pipes cannot be made.
ProcessResult RunProcess(const std::vector<std::string> &argv, const std::string &input = {}, bool searchPath = false);

// A program left running in the background (a server) until Stop() or destruction, which end it
// with SIGTERM and, after `grace` tenths of a second, SIGKILL.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::string &program);
    ~BackgroundProcess() { Stop(); }
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    // False once the program has ended (also when it ended by itself).
    bool Running();
    void Stop(int grace = 100);

private:
    int m_pid = -1;
};

// A program started with arguments and left running, for tests that signal it in the middle of its
// work; its standard error goes to `errPath`, its standard input and output to /dev/null.
class StartedProcess {
public:
    StartedProcess(const std::vector<std::string> &argv, const std::string &errPath);
    ~StartedProcess(); // SIGKILL and reap when still running
    StartedProcess(const StartedProcess &) = delete;
    StartedProcess &operator=(const StartedProcess &) = delete;

    void Signal(int signal);
    // Waits for the end: the exit status, 128 + signal when a signal ended it.
    int Wait();
    // Whether a file whose path contains `part` is mapped into the process or one of its children
    // (a loaded library).
    bool HasMapped(const std::string &part) const;
    // Whether the process or one of its children waits inside an open() call (a FIFO without a
    // reader), from /proc.
    bool WaitingInOpen() const;

private:
    int m_pid = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();
// True when something accepts connections on 127.0.0.1:port.
bool LoopbackPortOpen(int port);

} // namespace testsupport
