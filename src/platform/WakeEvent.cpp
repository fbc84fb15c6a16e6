#include "platform/WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace platform {

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_fd)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void WakeEvent::Signal() noexcept
{
    const std::uint64_t one = 1;
    // Fails only when the counter is near overflow, which leaves it signalled anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_fd.get(), &one, sizeof one);
}

void WakeEvent::Clear() noexcept
{
    std::uint64_t value;
    // Non-blocking: EAGAIN when nothing was pending.
    [[maybe_unused]] const ssize_t n = ::read(m_fd.get(), &value, sizeof value);
}

bool WakeEvent::Signalled() const noexcept
{
    pollfd p{m_fd.get(), POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

} // namespace platform
