// The signals that ask a program to end (SIGTERM from a session's end or `kill`, SIGINT from Ctrl+C,
// SIGHUP from a closed terminal), handed to the UI thread as input instead of ending the process
// wherever it stands. The embedded Firebird engine, when it first opens a database, puts a handler
// of its own in front for SIGTERM and SIGINT that only shuts its connections down, leaving a
// program that runs on without a database; it still calls the handler it found. So this one is
// installed at start, before the engine, and the program decides how it ends.
#pragma once

namespace platform {

class TerminationSignals {
public:
    // Installs the handler for SIGTERM, SIGINT and SIGHUP (once) and returns the descriptor that
    // becomes readable when one arrives. Throws std::system_error ("pipe: <reason>" or
    // "sigaction: <reason>").
    static int Watch();
    // The first signal that arrived since the last call, or 0 (never blocks).
    static int Take() noexcept;
    // The signal's name as a shell prints it ("TERM", "INT", "HUP").
    static const char *Name(int signal) noexcept;
    // Ends the process at once with `status`: for a signal that arrives while a dialog or start-up
    // is in progress, where unwinding would answer that dialog on the user's behalf. Everything this
    // program keeps is written atomically or committed, so nothing half-written stays behind.
    [[noreturn]] static void EndProcess(int status) noexcept;
};

} // namespace platform
