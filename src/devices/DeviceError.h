// The base of the exceptions the scale drivers throw themselves, so a caller can tell a driver's
// refusal from other failures. Operating-system failures arrive as std::system_error.
#pragma once

#include <stdexcept>

class EDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
