// The Firebird client library, loaded when a database is first used rather than when the process
// starts: most runs of the program and of tallywise-cli draw their first window or write their
// output before (or without) opening a database, and loading the client at start (its relocations,
// its own start-up and its shut-down at exit) cost them about a tenth of their start.
#pragma once

namespace platform {

// The address of an exported function of the client library; the first call loads the library.
// Throws EPlatformError "the Firebird client library NAME cannot be loaded: WHY" or "the
// Firebird client library NAME has no SYMBOL".
void *FirebirdClientSymbol(const char *symbol);

// Whether this process has loaded the client library (nothing to shut down when not).
bool FirebirdClientLoaded();

} // namespace platform
