// The base of every exception the shell library raises (lists, CSV, settings, locales), so a
// caller can catch the library's failures as one kind.
#pragma once

#include <stdexcept>

class EShellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
