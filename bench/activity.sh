#!/usr/bin/env bash
# The activity recorder's real thread left idle for a minute: one window in
# front with one title, nothing copied (Xvfb with openbox).
# Usage: bench/activity.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BENCH="$BUILD/bench/activity/zelto-recorder-bench"
SECONDS_IDLE=60

echo "== Activity recorder, idle for a minute =="
if [[ ! -x "$BENCH" ]]; then
  echo "activity: $BENCH is not built (a build without the desktop)"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=$(env -u XDG_DATA_HOME HOME="$scratch" tests/targets/with_x.sh "$BENCH" "$SECONDS_IDLE" 2>/dev/null)
val() { sed -n "s/^$1=//p" <<< "$out"; }
awk -v w="$(val RECORDER_WALL)" -v c="$(val RECORDER_THREAD_CPU)" -v p="$(val RECORDER_THREAD_PCT)" \
    -v pc="$(val RECORDER_PROCESS_CPU)" -v pp="$(val RECORDER_PROCESS_PCT)" -v d="$(val RECORDER_WINDOW_MS)" 'BEGIN {
  printf "recorder thread over %.0f s: %.3f s CPU, %.3f %% of one core (target: under 1 %%)\n", w, c, p
  printf "whole process (with GTK main loop and clipboard watch): %.3f s CPU, %.3f %% of one core\n", pc, pp
  printf "the window entry it kept extending lasts %.1f s\n", d / 1000
}'
