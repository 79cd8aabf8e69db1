#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/), generates the fixture packages into a
# temporary folder, runs every benchmark and prints each figure beside its anchor.
#   bench/run.sh [--x11] [Google Benchmark arguments, e.g. --benchmark_filter=Open]
# --x11: the window figures run on an X server (a virtual one, through xvfb-run, unless DISPLAY
# names one), each frame timed until the server has it; otherwise on the offscreen platform.
set -euo pipefail
X11=0
if [ "${1:-}" = "--x11" ]; then
  X11=1
  shift
fi
# Under xvfb-run this script runs itself again inside the virtual server.
if [ "$X11" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" --x11 "$@"
fi
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BUILD_BENCH=ON \
  -DQVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target qvx_bench qvx_view_bench qvx_bench_annotation qvx_bench_annotation_undo qvx_bench_thumbnails qvx_bench_turns_thumbnails qvx_bench_download qvx_bench_online qvx_bench_menu_during_open sample_book qvx-reader \
  qvx_first_paint_probe qvx_trivial_window qvx_bench_cut_recognise qvx_bench_pdf qvx_bench_pdf_turns qvx_bench_pdf_tools qvxtool auxlet -j"${QVX_BUILD_JOBS:-8}"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qvx-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# Journals, locks, the log and settings go to the temporary folder, never the user's own.
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
export XDG_CACHE_HOME="$WORK/cache" HOME="$WORK/home"
mkdir -p "$HOME"
export QT_QPA_PLATFORM=offscreen QVX_LOG_QUIET=1
# The window's figures: offscreen, or on the X server with --x11.
WINDOW_PLATFORM=offscreen
[ "$X11" = 1 ] && WINDOW_PLATFORM=xcb

echo "generating fixtures in $WORK/fixtures"
start=$(date +%s)
"$BUILD/bin/qvx_bench" --make-fixtures "$WORK/fixtures"
echo "fixtures made in $(( $(date +%s) - start )) s"
# Every program runs even when an earlier one missed a target; the exit status tells any miss.
status=0
"$BUILD/bin/qvx_bench" "$WORK/fixtures" "$@" || status=1
echo
echo "reader window ($WINDOW_PLATFORM):"
QT_QPA_PLATFORM=$WINDOW_PLATFORM "$BUILD/bin/qvx_view_bench" || status=1
QT_QPA_PLATFORM=$WINDOW_PLATFORM "$BUILD/bin/qvx_bench_pdf_turns" || status=1
"$BUILD/bin/qvx_bench_annotation" || status=1
"$BUILD/bin/qvx_bench_annotation_undo" || status=1
"$BUILD/bin/qvx_bench_thumbnails" "$BUILD/share/qvx-reader/sample.hvx" "$WORK/fixtures/large-150mb.hvx" || status=1
QT_QPA_PLATFORM=$WINDOW_PLATFORM "$BUILD/bin/qvx_bench_turns_thumbnails" || status=1
"$BUILD/bin/qvx_bench_download" || status=1
"$BUILD/bin/qvx_bench_online" || status=1
"$BUILD/bin/qvx_bench_menu_during_open" || status=1
"$BUILD/bin/qvx_bench_cut_recognise" || status=1
echo
echo "PDF-kind pages:"
"$BUILD/bin/qvx_bench_pdf" || status=1
echo
echo "qvxtool over a 1,000-page PDF:"
"$BUILD/bin/qvx_bench_pdf_tools" || status=1
exit $status
