#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with a simulated Kestrel scale
# plugged in (--demo), the embedded database and the bundled data. Extra arguments go to tallywise.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release
exec build/release/bin/tallywise --demo "$@"
