#!/usr/bin/env bash
# Builds the Debian package build/package/tallywise_VERSION_amd64.deb: a Release build without tests
# or benchmarks, compiled with Debian's hardening flags, laid out under /usr and packed by CPack.
# Prints the path of the package as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
# Files and folders in the package get the modes Debian expects, whatever the caller's umask.
umask 022

# Debian's flags for packaged programs (stack protector, fortified calls, full RELRO, bind now);
# debug information is left out: the packaged programs are stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
strip_debug() { local out=() f; for f in $1; do [ "$f" = -g ] || out+=("$f"); done; echo "${out[*]}"; }
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(strip_debug "$(dpkg-buildflags --get CFLAGS)") $cppflags"
cxxflags="$(strip_debug "$(dpkg-buildflags --get CXXFLAGS)") $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DTALLYWISE_TESTS=OFF -DTALLYWISE_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  "${launcher[@]}"
cmake --build "$build"

# Only the newest package stays, so "the package" is never ambiguous for the checks that follow.
rm -f "$build"/tallywise_*.deb
(cd "$build" && cpack -G DEB)
shopt -s nullglob
debs=("$build"/tallywise_*_*.deb)
if ((${#debs[@]} != 1)); then
  echo "package.sh: expected one tallywise_*.deb in $build, found ${#debs[@]}" >&2
  exit 1
fi
echo "${debs[0]}"
