// The message of the exception a call throws, so that tables of cases can compare it.
#pragma once

#include <exception>
#include <functional>
#include <string>

// "(no exception)" when the call returns normally. ThrowMessage<E> catches only E: an exception of
// another type escapes and fails the test.
template <class E = std::exception> std::string ThrowMessage(const std::function<void()> &f)
{
    try {
        f();
    } catch (const E &e) {
        return e.what();
    }
    return "(no exception)";
}
