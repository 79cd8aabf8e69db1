#!/usr/bin/env bash
# The reader's start-up with libjpeg compiled in (A) against the system's shared libjpeg-turbo
# (B, the default): builds both in Release (build-bench/ and build-bench-static-jpeg/), then
# launches them in turns to the first painted page of the sample book. ROUNDS launches of each
# (default 30). The shared form stays unless B is more than 2 % slower.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
ROUNDS="${1:-30}"
JOBS="${QVX_BUILD_JOBS:-8}"
SHARED="$ROOT/build-bench"
STATIC="$ROOT/build-bench-static-jpeg"
cmake -S "$ROOT" -B "$SHARED" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BUILD_BENCH=ON -DQVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$SHARED" --target qvx-reader sample_book qvx_first_paint_probe qvx_startup_pair -j"$JOBS" >/dev/null
cmake -S "$ROOT" -B "$STATIC" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BUILD_TESTS=OFF -DQVX_STATIC_JPEG=ON >/dev/null
cmake --build "$STATIC" --target qvx-reader -j"$JOBS" >/dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qvx-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
export XDG_CACHE_HOME="$WORK/cache" HOME="$WORK/home"
mkdir -p "$HOME"
export XDG_RUNTIME_DIR="$WORK/run" QT_QPA_PLATFORM=offscreen QVX_LOG_QUIET=1
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Both read the same book and data folder.
export QVX_DATA_DIR="$SHARED/share/qvx-reader"
for b in "$STATIC" "$SHARED"; do
  if ldd "$b/bin/qvx-reader" | grep -q 'libjpeg\.so'; then echo "$b: libjpeg shared"; else echo "$b: libjpeg compiled in"; fi
done
"$SHARED/bin/qvx_startup_pair" "$SHARED/bench/libqvx_first_paint_probe.so" "$SHARED/share/qvx-reader/sample.hvx" \
  "$STATIC/bin/qvx-reader" "$SHARED/bin/qvx-reader" "$ROUNDS"
