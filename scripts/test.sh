#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full suite (GUI tests on the
# offscreen platform), then the parsers and containers again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

cmake --preset dev
cmake --build --preset dev
ctest --preset dev

if [ "${TALLYWISE_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake --preset asan
  cmake --build --preset asan
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan
fi

# The Debian package: built, linted, validated and run from its unpacked contents.
if [ "${TALLYWISE_SKIP_PACKAGE:-0}" != 1 ]; then
  scripts/check-package.sh
fi
