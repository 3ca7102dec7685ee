#!/usr/bin/env bash
# capture_screen to a PNG file beside ImageMagick's `import -window root` on
# the same drawn 1920 x 1080 x 24 desktop (Xvfb), in one run.
# Usage: bench/capture.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BENCH="$BUILD/bench/capture/zelto-capture-bench"
# ImageMagick's own program: a stand-in of another name may come first on PATH.
IMPORT=/usr/bin/import
RUNS=9

echo "== Screen capture of a 1920 x 1080 desktop beside ImageMagick's import =="
if [[ ! -x "$BENCH" ]]; then
  echo "capture: $BENCH is not built (a build without the desktop)"
  exit 0
fi
if [[ ! -x "$IMPORT" ]]; then
  echo "capture: $IMPORT is missing (scripts/deps.sh installs imagemagick)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=$(env -u XDG_DATA_HOME -u WAYLAND_DISPLAY HOME="$scratch" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$BENCH" "$RUNS" "$IMPORT" "$scratch/import.png")
val() { sed -n "s/^$1=//p" <<< "$out"; }
awk -v zb="$(val ZELTO_BEST)" -v zm="$(val ZELTO_MEDIAN)" -v wb="$(val WORK_BEST)" -v wm="$(val WORK_MEDIAN)" \
    -v ib="$(val IMPORT_BEST)" -v im="$(val IMPORT_MEDIAN)" -v gm="$(val GRAB_MEDIAN)" -v em="$(val ENCODE_MEDIAN)" \
    -v zbytes="$(val PNG_BYTES)" -v ibytes="$(val IMPORT_BYTES)" -v n="$RUNS" 'BEGIN {
  printf "import -window root to PNG (best / median of %d):   %6.1f ms / %6.1f ms   (%.0f KB)\n", n, ib * 1000, im * 1000, ibytes / 1024
  printf "capture_screen to PNG (best / median of %d):        %6.1f ms / %6.1f ms   (%.0f KB)\n", n, zb * 1000, zm * 1000, zbytes / 1024
  printf "  ratio import / capture_screen: best %.1fx, median %.1fx (target: at least 3x)\n", ib / zb, im / zm
  printf "capture_screen first pauses 80 ms for the edge tab to leave the screen; the capture after it:\n"
  printf "screen read and PNG written (best / median of %d):  %6.1f ms / %6.1f ms\n", n, wb * 1000, wm * 1000
  printf "  ratio import / capture: best %.1fx, median %.1fx\n", ib / wb, im / wm
  printf "  of which reading the screen %.1f ms, PNG encoding %.1f ms (medians)\n", gm * 1000, em * 1000
}'
