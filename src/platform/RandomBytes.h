// Random bytes from the kernel's generator, for identifiers and keys that must not repeat.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// `size` bytes from getrandom(2) (waits only until the generator is first seeded at boot).
// Throws EPlatformError("Cannot read random bytes: <reason>") when the system gives none.
std::string RandomBytes(std::size_t size);

} // namespace platform
