// A pseudo-terminal pair: a serial line without hardware. The far end (master) is held here; the
// line itself is opened by its path like any serial port, so a simulated device can talk to code
// that knows only ttys.
#pragma once

#include "platform/FileDescriptor.h"

#include <string>
#include <string_view>

namespace platform {

class PseudoTerminal {
public:
    // A raw line, both ends closed on exec: a child process given the path must not inherit the
    // far end, or hanging up would not reach it. Throws std::system_error with the system's message.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // The line's path ("/dev/pts/3").
    const std::string &SlavePath() const { return m_slavePath; }
    // Writes everything, waiting while the line's buffer is full. Throws std::system_error after
    // a hang-up or a failed write.
    void Send(std::string_view bytes);
    // For a sender on the UI thread, which must not wait for a reader that is not there: false
    // when the line takes nothing now (its buffer full), or not the rest within a second (the text
    // is then cut short). Throws std::system_error after a hang-up or a failed write.
    bool TrySend(std::string_view bytes);
    // Closes the far end: whoever has the line open sees a hang-up.
    void HangUp();

private:
    std::size_t Write(std::string_view bytes, std::size_t done, int waitMs);

    FileDescriptor m_master; // non-blocking
    FileDescriptor m_slave;  // kept open so the line stays raw until the reader opens it
    std::string m_slavePath;
};

} // namespace platform
