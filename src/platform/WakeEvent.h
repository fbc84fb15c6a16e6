// A wake-up signal for a worker thread that sleeps in a system wait (an eventfd): another thread
// signals it, and the worker's wait returns at once instead of on its next input.
#pragma once

#include "platform/FileDescriptor.h"

namespace platform {

class WakeEvent {
public:
    // Throws std::system_error ("eventfd: <reason>") when the system has no descriptor left.
    WakeEvent();
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    // Safe from any thread; signals pending before a wait make it return at once.
    void Signal() noexcept;
    // Takes back every signal given so far.
    void Clear() noexcept;
    // Whether a signal is pending (does not take it back).
    bool Signalled() const noexcept;

    // For the waits of this layer that watch the event together with a device.
    int fd() const noexcept { return m_fd.get(); }

private:
    FileDescriptor m_fd;
};

} // namespace platform
