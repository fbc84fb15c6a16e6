// Shared pieces of the database tests: a private Firebird lock folder.
#pragma once

#include "../support/TempFolder.h"

#include <cstdlib>

namespace dbtest {

// The engine's lock files go to a folder of this test run, never to a shared system folder.
// Must run before the first connection: a static instance in each test program does that.
struct PrivateFirebirdLock {
    testsupport::TempFolder folder{"tw-db"};
    PrivateFirebirdLock() { ::setenv("FIREBIRD_LOCK", folder.Path().c_str(), 1); }
};

} // namespace dbtest
