// A pseudo-terminal pair for serial tests: the program opens the slave by its path (a real tty),
// the test plays the far end by writing to the master.
#pragma once

#include <string>

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    const std::string &slavePath() const { return m_slavePath; }
    // Path below /dev ("pts/3"), as a sysfs DEVNAME names it.
    std::string devname() const { return m_slavePath.substr(5); }
    // Writes everything (blocking until the line takes it).
    void Send(const std::string &bytes);
    // Hangs up: closes the master side.
    void HangUp();

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the line stays configured until the program opens it
    std::string m_slavePath;
};
