// The message of the exception a call throws, so that tables of cases can compare it.
#pragma once

#include <exception>
#include <functional>
#include <string>

// "(no exception)" when the call returns normally.
inline std::string ThrowMessage(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no exception)";
}
