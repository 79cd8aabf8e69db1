#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET...]: builds the fuzz targets with clang, libFuzzer and AddressSanitizer in
# build-fuzz/, seeds a corpus per target, replays the inputs kept in fuzz/crashes/, then fuzzes
# every target for SECONDS, all in parallel, and prints a summary. A target that crashes is
# started again on its corpus until its time is used, so each gets its SECONDS; every crash
# input is kept in fuzz/crashes/<target>/ (fuzz_package also keeps there, up to 10 per class,
# inputs whose package the book rewrote although nothing was changed). Exit 1 when this run
# kept a new input.
set -euo pipefail
SECONDS_EACH="${1:?usage: fuzz/run.sh SECONDS [TARGET...]}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-fuzz"
TARGETS=(fuzz_descriptor fuzz_package fuzz_bookmarks fuzz_shelf fuzz_pdfmarks fuzz_annotation
  fuzz_serviceresult fuzz_replyheaders fuzz_pdfpage fuzz_onlinearchive fuzz_jpegstrips)
MAX_RESTARTS=20
# Only the targets named, when any are.
[ $# -gt 1 ] && TARGETS=("${@:2}")

cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

# Qt's test mode, the shelf lock, journals and logs all stay in a private home.
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/qvx-fuzz.XXXXXX")"
trap 'rm -rf "$SCRATCH"' EXIT
export HOME="$SCRATCH/home" XDG_RUNTIME_DIR="$SCRATCH/runtime" TMPDIR="$SCRATCH/tmp"
mkdir -p "$HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen QVX_LOG_QUIET=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}"

CORPUS="$BUILD/corpus"
LOGS="$BUILD/logs"
rm -rf "$LOGS" && mkdir -p "$LOGS"
"$BUILD/qvx_fuzz_seeds" "$CORPUS"

echo "== replaying kept inputs in fuzz/crashes/"
for target in "${TARGETS[@]}"; do
  mkdir -p "$ROOT/fuzz/crashes/$target"
  for input in "$ROOT/fuzz/crashes/$target"/*; do
    [[ -f "$input" ]] || continue
    # Strict: a kept rewrite input fails here until the rewrite is mended.
    if (timeout 60 "$BUILD/$target" -timeout=10 -rss_limit_mb=2048 "$input" >"$LOGS/replay.log" 2>&1); then
      echo "  $target ${input#$ROOT/}: passes now"
    else
      what="$(grep -m1 -oE 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer): [a-z-]+( on| after [0-9]+ seconds)?' \
        "$LOGS/replay.log" || echo "failed")"
      echo "  $target ${input#$ROOT/}: still fails ($what)"
    fi
  done
done

# One target: fuzz until its time is used, restarting after each crash.
fuzz_one() {
  local target="$1" start end left round=0
  start=$(date +%s)
  end=$((start + SECONDS_EACH))
  mkdir -p "$CORPUS/$target"
  while :; do
    left=$((end - $(date +%s)))
    ((left > 0 && round <= MAX_RESTARTS)) || break
    round=$((round + 1))
    QVX_FUZZ_FINDINGS="$ROOT/fuzz/crashes/$target" "$BUILD/$target" \
      -max_total_time="$left" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$ROOT/fuzz/crashes/$target/" "$CORPUS/$target" \
      >"$LOGS/$target.$round.log" 2>&1 || true
  done
}

echo "== fuzzing ${#TARGETS[@]} targets for $SECONDS_EACH s each, in parallel"
before="$(find "$ROOT/fuzz/crashes" -type f | sort)"
pids=()
for target in "${TARGETS[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
after="$(find "$ROOT/fuzz/crashes" -type f | sort)"
new_inputs="$(comm -13 <(echo "$before") <(echo "$after") | sed '/^$/d')"

echo
echo "== summary (cov: instrumented edges of qvx_core and the target; ft: features)"
printf '%-16s %12s %8s %8s %8s %7s %8s  %s\n' target executions exec/s cov ft corpus rounds crashes
found=0
for target in "${TARGETS[@]}"; do
  runs=0 cov=0 ft=0 rounds=0 crashes=0
  for log in "$LOGS/$target".*.log; do
    [[ -f "$log" ]] || continue
    rounds=$((rounds + 1))
    n="$(grep -m1 -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || true)"
    runs=$((runs + ${n:-0}))
    line="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
    c="$(grep -oE 'cov: [0-9]+' <<<"$line" | grep -oE '[0-9]+' || echo 0)"
    f="$(grep -oE 'ft: [0-9]+' <<<"$line" | grep -oE '[0-9]+' || echo 0)"
    ((c > cov)) && cov=$c
    ((f > ft)) && ft=$f
    grep -qE '^==[0-9]+==.*ERROR|^SUMMARY: ' "$log" && crashes=$((crashes + 1))
  done
  corpus="$(find "$CORPUS/$target" -type f | wc -l)"
  printf '%-16s %12d %8d %8d %8d %7d %8d  %d\n' "$target" "$runs" "$((runs / SECONDS_EACH))" "$cov" "$ft" \
    "$corpus" "$rounds" "$crashes"
  ((crashes > 0)) && found=1
done

echo
findings="$(grep -E '/rewrote-' <<<"$new_inputs" || true)"
crash_inputs="$(grep -vE '/rewrote-' <<<"$new_inputs" || true)"
if [[ -n "$findings" ]]; then
  echo "== inputs whose package was rewritten although nothing was changed (kept, fuzzing went on)"
  sed "s|^$ROOT/|  |" <<<"$findings"
fi
if [[ -n "$crash_inputs" ]]; then
  echo "== new crash inputs, each with the first frames of its stack"
  for target in "${TARGETS[@]}"; do
    for log in "$LOGS/$target".*.log; do
      [[ -f "$log" ]] && grep -qE '^SUMMARY: ' "$log" || continue
      echo "-- $target: $(grep -m1 -oE "Test unit written to .*" "$log" | sed "s|Test unit written to $ROOT/||")"
      grep -m1 -E '^==[0-9]+==.*ERROR' "$log" | sed 's/^/   /'
      grep -E '^ +#[0-9]+ ' "$log" | grep -vE 'libFuzzer|fuzzer::|__sanitizer|libc\.so|libc_start|_start |raise|abort|pthread_kill' \
        | head -8 | sed 's/ (\/.*BuildId: [0-9a-f]*)//; s/^/   /'
    done
  done
  found=1
fi
[[ -n "$findings" ]] && found=1
[[ -z "$new_inputs" ]] && echo "no new inputs kept"
echo "logs: ${LOGS#$ROOT/}/"
exit "$found"
