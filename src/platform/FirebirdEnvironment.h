// The process environment the embedded Firebird engine needs before it starts.
#pragma once

namespace platform {

// When FIREBIRD_LOCK is not set, points it at a private per-user lock folder
// ($XDG_RUNTIME_DIR/tallywise-firebird, else /tmp/tallywise-firebird-<uid>), created 0700. Firebird's
// default (/tmp/firebird) belongs to the server's account once the server package is installed and
// cannot be used by a desktop user. A folder that is not a real folder of this user is not used
// (the engine's default stays). Safe to call repeatedly.
void PrepareFirebirdLockFolder();

} // namespace platform
