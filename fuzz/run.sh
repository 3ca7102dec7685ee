#!/usr/bin/env bash
# Runs every fuzzing target for a while on its own corpus folder (kept
# between runs under the build folder); a crash stops the run and leaves the
# input beside the log. Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
TARGETS=("$@")
if [[ ${#TARGETS[@]} -eq 0 ]]; then
  TARGETS=(claude_code codex antigravity parse_resume chat_export copilot cline gemini_continue aider
    database_rows)
fi
# Inputs may be as long as the large seeds: short inputs never hold a
# container of thousands of elements.
MAX_LEN=131072

# repeat TEXT N: TEXT N times, joined by ","
repeat() { local out; out=$(printf "$1,%.0s" $(seq "$2")); printf '%s' "${out%,}"; }

# Large seeds: one container of thousands of elements for each input shape,
# and one object of thousands of distinct keys where a reader reads objects
# (as is, and as JSON held in a string).
large_seeds() {  # large_seeds TARGET DIR
  local t=$1 d=$2 objects keys quoted
  objects=$(repeat '{}' 30000)
  keys=$(printf '"k%d":0,' $(seq 6000)); keys="{${keys%,}}"
  quoted=${keys//\"/\\\"}
  case $t in
    claude_code)
      printf '\x00\x10{"type":"assistant","message":{"content":[{"type":"tool_use","name":"TodoWrite","input":{"todos":%s}}]}}\n' \
        "$keys" > "$d/large-keys";;&
    codex)
      printf '\x00\x10{"type":"response_item","payload":{"type":"function_call","arguments":"%s"}}\n' \
        "$quoted" > "$d/large-keys";;&
    antigravity)
      printf '\x00\x10{"type":"PLANNER_RESPONSE","tool_calls":[{"name":"x","args":%s}]}\n' "$keys" > "$d/large-keys";;&
    chat_export) printf '\x00[{"role":"user","content":"a","metadata":%s}]' "$keys" > "$d/large-keys";;&
    copilot) printf '\x00{"requests":[{"message":{"text":"a"},"result":%s}]}' "$keys" > "$d/large-keys";;&
    cline)
      printf '[{"role":"assistant","content":[{"type":"tool_use","name":"x","input":%s}]}]' "$keys" > "$d/large-keys";;&
    gemini_continue)
      printf '\x00{"messages":[{"type":"gemini","toolCalls":[{"name":"x","args":%s}]}]}' "$keys" > "$d/large-keys-gemini"
      printf '\x01{"history":[{"message":{"role":"assistant","toolCalls":[{"function":{"name":"x","arguments":"%s"}}]}}]}' \
        "$quoted" > "$d/large-keys-continue";;&
    database_rows)
      printf '\x01{"conversation":[{"type":2,"toolFormerData":{"name":"x","rawArgs":"%s"}}]}' "$quoted" > "$d/large-keys-cursor"
      printf '\x00t\x00/p\x00x\x00m\x00{"type":"tool","tool":"x","state":{"input":%s}}' "$keys" > "$d/large-keys-opencode";;&
  esac
  case $t in
    claude_code)
      printf '\x00\x10{"type":"assistant","message":{"content":[{"type":"tool_use","name":"TodoWrite","input":{"todos":[%s]}}]}}\n' \
        "$objects" > "$d/large-todos";;
    codex)
      printf '\x00\x10{"type":"response_item","payload":{"type":"function_call","arguments":"[%s]"}}\n' \
        "$objects" > "$d/large-arguments";;
    antigravity)
      printf '\x00\x10{"type":"PLANNER_RESPONSE","tool_calls":[%s]}\n' "$objects" > "$d/large-calls";;
    chat_export)
      printf '\x00[%s]' "$(repeat '{"role":"user","content":"a"}' 3000)" > "$d/large-json"
      printf '\x02%s' "$(printf 'user: a\n%.0s' $(seq 12000))" > "$d/large-text";;
    copilot)
      printf '\x00{"requests":[%s]}' "$objects" > "$d/large-document"
      printf '\x01{"kind":0,"v":{"requests":[%s]}}\n{"kind":2,"k":["requests"],"v":[%s]}\n' \
        "$(repeat '{}' 15000)" "$(repeat '{}' 15000)" > "$d/large-patch-log";;
    cline) printf '[%s]' "$objects" > "$d/large-task";;
    gemini_continue)
      printf '\x00{"messages":[%s]}' "$objects" > "$d/large-gemini"
      printf '\x01{"history":[%s]}' "$objects" > "$d/large-continue";;
    aider) printf '#### a\n%.0s' $(seq 15000) > "$d/large-history";;
    database_rows)
      printf '\x01{"conversation":[%s]}' "$objects" > "$d/large-cursor"
      printf '\x00t\x00/p\x00x\x00m\x00{"parts":[%s]}' "$objects" > "$d/large-opencode";;
  esac
}

for target in "${TARGETS[@]}"; do
  dir="$BUILD/fuzz/runs/$target"
  mkdir -p "$dir/corpus"
  # Seeds: a small input of each kind (the growing-file target takes the
  # three transcripts, behind a byte that picks the source and two for the
  # cut), and large ones.
  if [[ $target == parse_resume ]]; then
    i=0
    for kind in claude_code codex antigravity; do
      { printf "\\x$(printf %02x $i)\\x00\\x80"; cat fuzz/seeds/$kind/*; } > "$dir/corpus/seed-$kind"
      i=$((i + 1))
    done
  else
    cp fuzz/seeds/$target/* "$dir/corpus/"
    large_seeds "$target" "$dir/corpus"
  fi
  echo "== fuzz_$target for ${SECONDS_EACH} s"
  status=0
  (cd "$dir" && "../../fuzz_$target" corpus -max_total_time="$SECONDS_EACH" -max_len=$MAX_LEN \
    -rss_limit_mb=4096 -print_final_stats=1 > log 2>&1) || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)|ERROR|SUMMARY" "$dir/log" || true
  echo "corpus: $(ls "$dir/corpus" | wc -l) inputs"
  if [[ $status -ne 0 ]]; then
    echo "fuzz_$target failed (exit $status); see $dir/log" >&2
    exit 1
  fi
done
