#!/usr/bin/env bash
# Session search and the sessions watcher on the catalogue benchmark's home
# folder (bench/catalogue.sh generates it): a warm two-word search against
# `grep -c -i -F` of its first word over the same files, and the watcher's
# CPU time over a minute of idle passes.
# Usage: bench/search.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ROOT=$PWD/bench/corpus/catalogue
HOME_DIR=$ROOT/home
QUERY="cache handler"
FIRST=${QUERY%% *}
if [[ ! -f "$ROOT/.done" ]]; then
  echo "search: run bench/catalogue.sh first to generate the home folder" >&2
  exit 1
fi
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
run_env=(env HOME="$HOME_DIR" XDG_DATA_HOME="$SCRATCH/data" XDG_CONFIG_HOME="$SCRATCH/config")
FILES=$(find "$HOME_DIR/.claude/projects" "$HOME_DIR/.codex/sessions" "$HOME_DIR/.gemini/antigravity/brain" -name '*.jsonl' | sort)
mb=$(cat $FILES | wc -c | awk '{printf "%.0f", $1 / 1e6}')

out=$("${run_env[@]}" "$BUILD/bench/search/zelto-search-bench" search "$QUERY" 9)
val() { sed -n "s/^$1=//p" <<< "$out"; }
# grep over the same (cached) files, best of three.
best=""
for _ in 1 2 3; do
  t0=$(date +%s.%N)
  # Through a pipe: GNU grep stops at the first match when its output is
  # /dev/null, and the yardstick is reading every file whole.
  grep -c -i -F "$FIRST" $FILES | cat > /dev/null || true
  t1=$(date +%s.%N)
  best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) print t; else print best }')
done
echo "== Session search: $(val LISTED) sessions listed, ${mb} MB of transcripts =="
echo "resident after the cold list: $(( $(val RSS_AFTER_LIST_KIB) / 1024 )) MiB; after the searches (each session's texts kept): $(( $(val RSS_AFTER_SEARCH_KIB) / 1024 )) MiB"
awk -v w="$(val SEARCH_WALL)" -v c="$(val SEARCH_CPU)" -v g="$best" -v q="$QUERY" -v f="$FIRST" -v h="$(val HITS)" -v s="$(val SCAN_PARSE_WALL)" 'BEGIN {
  printf "sessions_search \"%s\", warm (median of 9):  %.1f ms wall, %.1f ms CPU, %d rows (target: under 100 ms)\n", q, w * 1000, c * 1000, h
  printf "  of which the scan: %.1f ms\n", s * 1000
  printf "grep -c -i -F %s over the same files:    %.1f ms\n", f, g * 1000
  printf "ratio search/grep: %.2f (target: at most 1)\n", w / g
}'
echo
echo "== Sessions watcher, idle for a minute =="
out=$("${run_env[@]}" "$BUILD/bench/search/zelto-search-bench" watcher 60)
awk -v p="$(val WATCHER_PASSES)" -v c="$(val WATCHER_CPU)" -v pct="$(val WATCHER_CORE_PCT)" 'BEGIN {
  printf "%d idle passes: %.3f s CPU, %.3f %% of one core (target: under 1 %%)\n", p, c, pct
}'
