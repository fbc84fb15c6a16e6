// Work that could take the process down (a library that may crash or hang on a damaged file) done
// first in a copy of the process, so a crash or hang ends the copy and the caller can say what
// happened. The copy is made by fork(): only the calling thread runs in it, so the work must not need
// what other threads hold; it is meant for a program that has not started the library yet.
#pragma once

#include <functional>

namespace platform {

struct ChildOutcome {
    enum class Kind { Exited, Crashed, TimedOut } kind = Kind::Exited;
    int code = 0; // the exit status (Exited) or the signal (Crashed)
};

// Runs body() in a forked copy of the process and waits up to timeoutMs for it (0: as long as it
// takes); a copy still running then is killed (TimedOut). The copy ends with body's return value
// (1 when it throws) without running exit handlers, and is killed when this process ends first
// (a signal that ends this one ends the copy too). Throws std::system_error when no copy can be made.
ChildOutcome RunInChildProcess(const std::function<int()> &body, int timeoutMs);

} // namespace platform
