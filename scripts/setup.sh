#!/usr/bin/env bash
# Installs every Debian package Tallywise needs to build, run and test.
# Idempotent: packages already present are skipped, so it is cheap to run before every build.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # desktop toolkit
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # core libraries
  libicu-dev libudev-dev zlib1g-dev libjpeg-dev libfontconfig-dev libasound2-dev libharfbuzz-dev
  # AES and SHA-2 of PDF encryption; JPEG 2000 and JBIG2 pictures in PDF
  libssl-dev libopenjp2-7-dev libjbig2dec0-dev
  # database: Firebird 3, embedded engine plus the client library
  firebird3.0-server-core firebird3.0-utils libfbclient2 firebird-dev firebird3.0-server
  # fonts the reports and the screens resolve through fontconfig
  fonts-dejavu-core fonts-liberation fonts-liberation2
  # fallback faces for report text in other scripts: Arabic, Hebrew, Devanagari and more (Noto),
  # CJK with TrueType outlines (Droid Sans Fallback), emoji with outlines (Symbola)
  fonts-noto-core fonts-droid-fallback fonts-symbola
  # tests and benchmarks; clang builds the fuzz targets (libFuzzer, the fuzz preset)
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev liblz4-dev clang
  qpdf poppler-utils ghostscript groff imagemagick libharfbuzz-bin
  # peers of scripts/bench.sh: MuPDF's renderer, and GNU time for the children's rusage
  mupdf-tools time
  xvfb xauth x11-apps
  # checks of the Debian package (scripts/check-package.sh)
  lintian desktop-file-utils appstream bash-completion
  # accessibility check over the AT-SPI bus
  python3-pyatspi at-spi2-core dbus-x11
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
