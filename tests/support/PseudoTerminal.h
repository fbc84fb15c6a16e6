// A pseudo-terminal pair for serial tests: the program (or a child process) opens the slave by
// its path, a real tty, and the test plays the far end by writing to the master. The pair itself
// is the program's own (platform/PseudoTerminal.h); this keeps the tests' spelling of it.
#pragma once

#include "platform/PseudoTerminal.h"

#include <string>

namespace testsupport {

class PseudoTerminal {
public:
    // Raw line, both ends closed on exec. Throws std::runtime_error when no pair can be made.
    PseudoTerminal() = default;

    const std::string &slavePath() const { return m_pair.SlavePath(); }
    // Path below /dev ("pts/3"), as a sysfs DEVNAME names it.
    std::string devname() const { return slavePath().substr(5); }
    // Writes everything (blocking until the line takes it). Throws std::runtime_error after a
    // hang-up or a failed write.
    void Send(const std::string &bytes) { m_pair.Send(bytes); }
    // Hangs up: closes the master side.
    void HangUp() { m_pair.HangUp(); }

private:
    platform::PseudoTerminal m_pair;
};

} // namespace testsupport
