// A pseudo-terminal pair for serial tests: the program (or a child process) opens the slave by
// its path, a real tty, and the test plays the far end by writing to the master.
#pragma once

#include <string>

namespace testsupport {

class PseudoTerminal {
public:
    // Raw line, both ends closed on exec: a child process given the path must not inherit the far
    // end, or hanging up would not reach it. Throws std::runtime_error when no pair can be made.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    const std::string &slavePath() const { return m_slavePath; }
    // Path below /dev ("pts/3"), as a sysfs DEVNAME names it.
    std::string devname() const { return m_slavePath.substr(5); }
    // Writes everything (blocking until the line takes it). Throws std::runtime_error after a
    // hang-up or a failed write.
    void Send(const std::string &bytes);
    // Hangs up: closes the master side.
    void HangUp();

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the line stays configured until the program opens it
    std::string m_slavePath;
};

} // namespace testsupport
