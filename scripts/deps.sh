#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that are missing. Quiet and quick when everything
# is there.
#   scripts/deps.sh           what building and reading need (reader.sh)
#   scripts/deps.sh --tests   that, and what the tests, benchmarks and fuzzing add (check.sh)
set -euo pipefail

# What the installed programs need besides the libraries they link (the Debian package depends
# on these; keep them on this one line, the build reads it).
RUNTIME=(qt6-image-formats-plugins libqt6svg6 libcurl4 libsodium23 libzip4 poppler-data tesseract-ocr-chi-sim tesseract-ocr-eng fonts-wqy-zenhei qt6-translations-l10n qpdf)

# Building every program and reading with it; file is what CPack's Debian generator reads the
# programs with (the package target).
BUILD=(
  build-essential cmake ninja-build pkg-config file
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libpoppler-qt6-dev libpoppler-private-dev
  libzip-dev libjpeg-dev libpugixml-dev libcurl4-openssl-dev libsodium-dev libssl-dev
  libtesseract-dev libleptonica-dev
  libspdlog-dev libfmt-dev libcpp-httplib-dev
  "${RUNTIME[@]}"
)

# What the tests add: screenshots under a virtual display, the fuzzing tool chain, the PDF and
# HTTP tools the tests compare with or make pages with, the benchmark library, and lintian for
# the package check.
TESTS=(
  xvfb xauth imagemagick
  clang libclang-rt-14-dev
  poppler-utils curl
  groff-base ghostscript enscript python3-cairo
  libbenchmark-dev libxcb1-dev
  lintian
)

PACKAGES=("${BUILD[@]}")
case "${1:-}" in
  "") ;;
  --tests) PACKAGES+=("${TESTS[@]}") ;;
  *) echo "usage: scripts/deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
