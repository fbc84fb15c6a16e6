// The base of the exceptions the platform layer raises for a failure it describes itself (a file
// that cannot be read or written, a library or device that is missing); a failed system call with
// nothing more to say arrives as std::system_error.
#pragma once

#include <stdexcept>

namespace platform {

class EPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
