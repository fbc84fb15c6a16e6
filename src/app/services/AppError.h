// The base of every exception the desktop program raises itself; those of the libraries below it
// pass through as they are.
#pragma once

#include <stdexcept>

class EAppError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
