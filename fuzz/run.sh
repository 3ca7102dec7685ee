#!/usr/bin/env bash
# Runs every fuzzing target for a while on its own corpus folder (kept
# between runs under the build folder); a crash stops the run and leaves the
# input beside the log. Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}
for target in claude_code codex antigravity parse_resume; do
  dir="$BUILD/fuzz/runs/$target"
  mkdir -p "$dir/corpus"
  # Seeds: a small transcript of each kind (the growing-file target takes
  # all three, behind a byte that picks the source and two for the cut).
  if [[ $target == parse_resume ]]; then
    i=0
    for kind in claude_code codex antigravity; do
      { printf "\\x$(printf %02x $i)\\x00\\x80"; cat fuzz/seeds/$kind/*; } > "$dir/corpus/seed-$kind"
      i=$((i + 1))
    done
  else
    cp fuzz/seeds/$target/* "$dir/corpus/"
  fi
  echo "== fuzz_$target for ${SECONDS_EACH} s"
  status=0
  (cd "$dir" && "../../fuzz_$target" corpus -max_total_time="$SECONDS_EACH" -max_len=65536 \
    -rss_limit_mb=4096 -print_final_stats=1 > log 2>&1) || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)|ERROR|SUMMARY" "$dir/log" || true
  echo "corpus: $(ls "$dir/corpus" | wc -l) inputs"
  if [[ $status -ne 0 ]]; then
    echo "fuzz_$target failed (exit $status); see $dir/log" >&2
    exit 1
  fi
done
