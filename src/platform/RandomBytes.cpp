#include "platform/RandomBytes.h"
#include "platform/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/random.h>

namespace platform {

std::string RandomBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        // Requests above 256 bytes may come back in parts; a signal may interrupt the wait.
        const ssize_t got = ::getrandom(bytes.data() + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EPlatformError(std::string("Cannot read random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace platform
