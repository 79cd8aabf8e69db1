#!/usr/bin/env bash
# ./reader.sh [FILE]: installs what is missing, makes the release build of every program
# (qvx-reader, qvxtool, samplebook) in build-release/ and opens FILE, or the sample book when none
# is given.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/scripts/deps.sh"
build="$here/build-release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BUILD_TESTS=OFF >/dev/null
# Without tests and benchmarks the default target is the programs and the sample book.
cmake --build "$build" -j"$(nproc)" >/dev/null
echo "reader.sh: built qvx-reader, qvxtool and samplebook in $build/bin/ (qvxtool: $build/bin/qvxtool)" >&2
if [ $# -gt 0 ]; then
  # A relative FILE names a file in the caller's folder.
  case "$1" in
    /*|qvx-book://*|-*) book="$1" ;;
    *) book="$PWD/$1" ;;
  esac
  shift
  exec "$build/bin/qvx-reader" "$book" "$@"
fi
exec "$build/bin/qvx-reader" "$build/share/qvx-reader/sample.hvx"
