#include "platform/PseudoTerminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void fail(const char *what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

PseudoTerminal::PseudoTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK))
{
    if (!m_master)
        fail("posix_openpt");
    if (::grantpt(m_master.get()) != 0)
        fail("grantpt");
    if (::unlockpt(m_master.get()) != 0)
        fail("unlockpt");
    char name[128];
    if (const int error = ::ptsname_r(m_master.get(), name, sizeof name); error != 0)
        fail("ptsname_r", error);
    m_slavePath = name;
    m_slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m_slave)
        fail(name);
    // Raw: the bytes arrive as sent (no CR to LF, no echo back into the far end).
    termios raw{};
    if (::tcgetattr(m_slave.get(), &raw) != 0)
        fail("tcgetattr");
    ::cfmakeraw(&raw);
    if (::tcsetattr(m_slave.get(), TCSANOW, &raw) != 0)
        fail("tcsetattr");
}

PseudoTerminal::~PseudoTerminal() = default;

// Writes from `done` on; waits at most `waitMs` for room each time the line is full (-1: no
// limit). Returns how many bytes went out in all.
std::size_t PseudoTerminal::Write(std::string_view bytes, std::size_t done, int waitMs)
{
    if (!m_master)
        fail("write to a hung-up pseudo-terminal", EPIPE);
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master.get(), bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            fail("write to pseudo-terminal");
        if (waitMs == 0)
            break;
        pollfd wait{m_master.get(), POLLOUT, 0};
        const int ready = ::poll(&wait, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            fail("poll on pseudo-terminal");
        if (ready == 0)
            break;
    }
    return done;
}

void PseudoTerminal::Send(std::string_view bytes) { Write(bytes, 0, -1); }

bool PseudoTerminal::TrySend(std::string_view bytes)
{
    // Nothing at all fits: nobody has read for a while. Once a part went out, the rest follows
    // within a moment, or the reader is gone and the text is cut short.
    const std::size_t first = Write(bytes, 0, 0);
    if (first == 0 && !bytes.empty())
        return false;
    return Write(bytes, first, 1000) == bytes.size();
}

void PseudoTerminal::HangUp() { m_master.reset(); }

} // namespace platform
