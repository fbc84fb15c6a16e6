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
    // For a program without an event loop (tallywise-cli): Watch(), then a thread of its own waits
    // for the signal, writes "<program>: ended by SIG<NAME>" to standard error and ends the process
    // with 128 + the signal, wherever the program stands (a blocked open of a FIFO, a write to a full
    // pipe, a wait inside the engine). Nothing is flushed: the standard streams may be held by the
    // blocked thread. Throws as Watch() does.
    static void EndProcessOnSignal(const char *program);
};

} // namespace platform
