/*
 * Opens a raw pseudo-terminal pair with both ends closed on exec and records the slave's path; the
 * master side takes the test's writes until HangUp closes it, and the destructor hangs up before
 * closing the slave.
 */
#include "PseudoTerminal.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PseudoTerminal::PseudoTerminal()
{
    char name[128];
    termios raw{};
    // Raw mode turns off echo, line editing and character translation, so bytes written to the
    // master reach the slave unchanged.
    cfmakeraw(&raw);
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = name;
}

PseudoTerminal::~PseudoTerminal()
{
    HangUp();
    if (m_slave >= 0)
        ::close(m_slave);
}

void PseudoTerminal::Send(const std::string &bytes)
{
    if (m_master < 0)
        throw std::runtime_error("write to a hung-up pseudo-terminal");
    std::size_t done = 0;
    // A write may take only part of the buffer, so the loop resumes at `done`; a write cut short
    // by a signal is retried.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("write to pseudo-terminal failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

void PseudoTerminal::HangUp()
{
    if (m_master >= 0) {
        ::close(m_master);
        // -1 marks the master closed: a second HangUp does nothing and Send refuses.
        m_master = -1;
    }
}

} // namespace testsupport
