#!/usr/bin/env bash
# Zelto's benchmarks on a generated corpus. Usage: bench/run.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
CORPUS=bench/corpus/claude
COUNT=80
SIZE=$((10 * 1000 * 1000))

if [[ ! -f "$CORPUS/.done-$COUNT-$SIZE" ]]; then
  echo "bench: generating $COUNT Claude Code transcripts of about 10 MB…"
  rm -rf "$CORPUS"
  "$BUILD/bench/gen/zelto-gen-claude" "$CORPUS" "$COUNT" "$SIZE" 42
  touch "$CORPUS/.done-$COUNT-$SIZE"
fi

echo "== Claude Code reader throughput =="
out=$("$BUILD/bench/zelto-reader-bench" "$CORPUS")
echo "$out" | grep -v '_SECONDS='
single=$(echo "$out" | sed -n 's/^READER_SINGLE_SECONDS=//p')
parallel=$(echo "$out" | sed -n 's/^READER_PARALLEL_SECONDS=//p')

# wc -l over the same (cached) files, best of three.
best=""
for _ in 1 2 3; do
  t0=$(date +%s.%N)
  wc -l "$CORPUS"/*.jsonl > /dev/null
  t1=$(date +%s.%N)
  best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) print t; else print best }')
done
awk -v w="$best" -v s="$single" -v p="$parallel" 'BEGIN {
  printf "wc -l:               %.3f s\n", w
  printf "ratio reader/wc -l:  one thread %.1fx, all threads %.1fx (target: within 5x)\n", s / w, p / w
}'

for extra in snapshot catalogue search growth capture activity linearity reader_memory panel; do
  if [[ -f "bench/$extra.sh" ]]; then
    echo
    bash "bench/$extra.sh" "$BUILD"
  fi
done
