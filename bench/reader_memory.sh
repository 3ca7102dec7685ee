#!/usr/bin/env bash
# Memory of the readers on hostile shapes, against the size of the file:
# Copilot patch logs (a session streamed as thousands of small patches, and
# one whole-document line of many small requests) read alone, and a Claude
# Code transcript of three lines of a million bare pictures each (no user
# text, so never listed), each through a cold `sessions_list` in a fresh home
# folder; a Codex turn of millions of command lines, a patch log whose path
# enters 250 nested arrays, and a sparse transcript of 32 GB (listed and
# opened). Peak resident memory and wall time of one process each.
# Usage: bench/reader_memory.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
HOST=$BUILD/tools/zelto-host
ROOT=$PWD/bench/corpus/reader-memory

if [[ ! -x /usr/bin/time ]]; then
  echo "reader memory: GNU time is missing; scripts/deps.sh installs it" >&2
  exit 1
fi

streamed=$ROOT/streamed/.config/Code/User/workspaceStorage/h/chatSessions/s.jsonl
whole=$ROOT/whole/.config/Code/User/workspaceStorage/h/chatSessions/s.jsonl
pictures=$ROOT/pictures/.claude/projects/p/pictures.jsonl
slash=$ROOT/slash/.codex/sessions/2025/03/01/rollout-2025-03-01T10-00-00-s.jsonl
deep=$ROOT/deep/.config/Code/User/workspaceStorage/h/chatSessions/s.jsonl
sparse=$ROOT/sparse/.claude/projects/p/sparse.jsonl
if [[ ! -f "$ROOT/.done" ]]; then
  echo "reader memory: generating the files (about 85 MB)…"
  rm -rf "$ROOT"
  mkdir -p "$(dirname "$streamed")" "$(dirname "$whole")" "$(dirname "$pictures")"
  # Requests appended one by one, each answer streamed as 60 small parts,
  # then its result set: about 16 MB.
  awk 'BEGIN {
    print "{\"kind\":0,\"v\":{\"version\":3,\"sessionId\":\"s\",\"creationDate\":1700000000000,\"requests\":[]}}"
    for (n = 0; n < 1380; n++) {
      printf "{\"kind\":2,\"k\":[\"requests\"],\"v\":[{\"requestId\":\"r%d\",\"timestamp\":%d,\"message\":{\"text\":\"question %d about the parser\"},\"modelId\":\"copilot/gpt-4.1\",\"promptTokens\":%d,\"response\":[]}]}\n", n, 1700000000000 + n * 30000, n, 1000 + n
      for (p = 0; p < 60; p++) {
        if (p % 15 == 14) {
          printf "{\"kind\":2,\"k\":[\"requests\",%d,\"response\"],\"v\":[{\"kind\":\"toolInvocationSerialized\",\"toolId\":\"copilot_readFile\",\"pastTenseMessage\":{\"value\":\"Read [](file:///p/x%d.ts)\",\"uris\":{\"file:///p/x%d.ts\":{\"path\":\"/p/x.ts\",\"scheme\":\"file\"}}},\"isComplete\":true}]}\n", n, p, p
        } else {
          printf "{\"kind\":2,\"k\":[\"requests\",%d,\"response\"],\"v\":[{\"kind\":\"markdownContent\",\"value\":{\"value\":\"keeps what the summary needs \",\"supportThemeIcons\":false,\"supportHtml\":false}}]}\n", n
        }
      }
      printf "{\"kind\":1,\"k\":[\"requests\",%d,\"result\"],\"v\":{\"timings\":{\"totalElapsed\":900,\"firstProgress\":100}}}\n", n
    }
  }' > "$streamed"
  # One whole-document line of 8,000 requests, each answered in 40 small
  # parts: about 16 MB.
  awk 'BEGIN {
    printf "{\"kind\":0,\"v\":{\"customTitle\":\"T\",\"requests\":["
    for (n = 0; n < 8000; n++) {
      printf "%s{\"message\":{\"text\":\"q%d\"},\"response\":[", (n ? "," : ""), n
      for (p = 0; p < 40; p++) printf "%s{\"kind\":\"markdownContent\",\"value\":{\"value\":\"a \"}}", (p ? "," : "")
      printf "]}"
    }
    print "]}}"
    print "{\"kind\":1,\"k\":[\"requests\",5,\"result\"],\"v\":{\"x\":1}}"
  }' > "$whole"
  # Three lines of a million bare pictures each: about 51 MB.
  awk 'BEGIN {
    for (l = 0; l < 3; l++) {
      printf "{\"type\":\"user\",\"timestamp\":\"2025-03-01T10:00:00Z\",\"message\":{\"role\":\"user\",\"content\":["
      for (n = 0; n < 1000000; n++) printf "%s{\"type\":\"image\"}", (n ? "," : "")
      print "]}}"
    }
  }' > "$pictures"
  touch "$ROOT/.done"
fi
# Generated after the files above, whose generation starts afresh.
if [[ ! -f "$ROOT/.done-40" ]]; then
  echo "reader memory: generating the command, deep-path and sparse files (about 40 MB on disk)…"
  rm -rf "$ROOT/slash" "$ROOT/deep" "$ROOT/sparse"
  mkdir -p "$(dirname "$slash")" "$(dirname "$deep")" "$(dirname "$sparse")"
  # One Codex user text of 4,000,000 "/ls" lines and a request: about 20 MB.
  awk 'BEGIN {
    printf "{\"timestamp\":\"2025-03-01T10:00:01Z\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\""
    for (n = 0; n < 4000000; n++) printf "/ls\\n"
    print "fix the parser\"}]}}"
  }' > "$slash"
  # A value nested 250 arrays deep around 16 MB of text, and one patch whose
  # path passes through every level.
  awk 'BEGIN {
    printf "{\"kind\":0,\"v\":{\"requests\":[{\"message\":{\"text\":\"q\"},\"deep\":"
    for (n = 0; n < 250; n++) printf "["
    printf "\""; for (n = 0; n < 16000; n++) printf "%1000s", ""; printf "\""
    for (n = 0; n < 250; n++) printf "]"
    print "}]}}"
    printf "{\"kind\":1,\"k\":[\"requests\",0,\"deep\""
    for (n = 0; n < 250; n++) printf ",0"
    print "],\"v\":\"y\"}"
  }' > "$deep"
  # A transcript of 32 GB, sparse (no disk): a request, zeros, a request.
  printf '%s\n' '{"type":"user","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","content":"the first request"}}' > "$sparse"
  truncate -s 32G "$sparse"
  printf '\n%s\n' '{"type":"user","timestamp":"2025-03-01T11:00:00Z","message":{"role":"user","content":"the newest request"}}' >> "$sparse"
  touch "$ROOT/.done-40"
fi

# measure OUT CMD...: "wall peak_kib" of one run.
measure() {
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$out" "$@" > /dev/null
}

echo "== Reader memory on hostile shapes (peak of one process against the file) =="
printf '%-58s %8s %8s %10s %7s\n' "" "file MB" "wall s" "peak MiB" "peak/file"
row() {  # row NAME FILE CMD...
  local name=$1 file=$2
  shift 2
  local t
  t=$(mktemp)
  measure "$t" "$@"
  awk -v n="$name" -v s="$(stat -c %s "$file")" '{ printf "%-58s %8.1f %8.2f %10.0f %6.1fx\n", n, s / 1e6, $1, $2 / 1024, $2 * 1024 / s }' "$t"
  rm -f "$t"
}
cold_list() {  # cold_list NAME FILE HOME_DIR: a fresh data folder each time
  local data
  data=$(mktemp -d)
  row "$1" "$2" env HOME="$3" XDG_CONFIG_HOME="$3/.config" XDG_DATA_HOME="$data" "$HOST" call sessions_list '{}'
  rm -rf "$data"
}
row "copilot patch log, streamed: read" "$streamed" "$HOST" read copilot "$streamed"
cold_list "copilot patch log, streamed: cold sessions_list" "$streamed" "$ROOT/streamed"
row "copilot patch log, one whole-document line: read" "$whole" "$HOST" read copilot "$whole"
cold_list "copilot patch log, one whole-document line: cold list" "$whole" "$ROOT/whole"
cold_list "claude code, 3 lines of a million pictures: cold list" "$pictures" "$ROOT/pictures"
cold_list "codex, one turn of 4,000,000 command lines: cold list" "$slash" "$ROOT/slash"
load() {  # load NAME FILE HOME_DIR SOURCE: a cold session_load of the file
  local data
  data=$(mktemp -d)
  row "$1" "$2" env HOME="$3" XDG_CONFIG_HOME="$3/.config" XDG_DATA_HOME="$data" "$HOST" call session_load "{\"id\":\"$4|$2\"}"
  rm -rf "$data"
}
load "codex, one turn of 4,000,000 command lines: load" "$slash" "$ROOT/slash" codex
cold_list "copilot patch log, a path 250 arrays deep: cold list" "$deep" "$ROOT/deep"
load "claude code, 32 GB sparse transcript: load" "$sparse" "$ROOT/sparse" claude-code
