#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh --tests
BUILD=build-check
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 300

# The threaded tests again under ThreadSanitizer, in a tree of their own.
cd ..
TSAN=build-tsan
cmake -S . -B "$TSAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVX_TSAN=ON >/dev/null
cmake --build "$TSAN" -j"$(nproc)" --target threaded_tests
# A test may fork a helper (a download, a killed writer) while threads run; the child may start
# threads of its own, which the race check would otherwise stop at once.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0"
cd "$TSAN"
ctest --output-on-failure -L threaded -j"$(nproc)" --timeout 300
