// The base of every exception the framework controls raise themselves.
#pragma once

#include <stdexcept>

class EVisualError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
