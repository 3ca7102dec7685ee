#!/usr/bin/env bash
# The session catalogue on a generated home folder: 80 Claude Code transcripts
# of about 10 MB, 80 Codex rollouts, 40 Antigravity sessions, and the other
# assistants' stores (their chat files, Cursor's state database of about
# 500 MB and OpenCode's database of about 200 MB). Measures a
# cold session list (fresh process), warm lists, a list after 200 KB were
# appended to the largest transcript, `wc -l` over the same files, and the
# peer tool ccusage over the same Claude Code transcripts, then the database
# sources: cold listings and session loads against `cat` of the databases.
# Usage: bench/catalogue.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ROOT=$PWD/bench/corpus/catalogue
HOME_DIR=$ROOT/home
CCUSAGE_VERSION=20.0.24
GROW_BYTES=$((200 * 1000))

if [[ ! -x /usr/bin/time ]]; then
  echo "catalogue: GNU time is missing; scripts/deps.sh installs it" >&2
  exit 1
fi

if [[ ! -f "$ROOT/.done" ]]; then
  echo "catalogue: generating the home folder…"
  rm -rf "$ROOT"
  mkdir -p "$HOME_DIR/.claude/projects" "$HOME_DIR/.codex/sessions" "$HOME_DIR/.gemini/antigravity/brain"
  "$BUILD/bench/gen/zelto-gen-claude" "$ROOT/claude" 80 $((10 * 1000 * 1000)) 42
  # Spread the transcripts over eight project folders, as a real store has them.
  i=0
  for f in "$ROOT"/claude/*.jsonl; do
    project="$HOME_DIR/.claude/projects/-home-dev-projects-app-$((i % 8))"
    mkdir -p "$project"
    mv "$f" "$project/"
    i=$((i + 1))
  done
  rm -rf "$ROOT/claude"
  "$BUILD/bench/catalogue/zelto-gen-catalogue" codex "$HOME_DIR/.codex/sessions" 80 7
  "$BUILD/bench/catalogue/zelto-gen-catalogue" antigravity "$HOME_DIR/.gemini/antigravity/brain" 40 9
  touch "$ROOT/.done"
fi

# The other assistants' stores: their files under the home folder and the
# roaming folder, Cursor's and OpenCode's databases, and the Aider projects
# and chat exports that the settings name.
if [[ ! -f "$ROOT/.done-agents" ]]; then
  echo "catalogue: generating the other assistants' stores (about 750 MB)…"
  rm -rf "$ROOT/config" "$ROOT/extra" "$HOME_DIR/.gemini/tmp" "$HOME_DIR/.qwen" "$HOME_DIR/.continue" "$HOME_DIR/.local/share/opencode"
  "$BUILD/bench/catalogue/zelto-gen-agents" "$HOME_DIR" "$ROOT/config" "$ROOT/extra" 11 > "$ROOT/agents.ids"
  touch "$ROOT/.done-agents"
fi
CURSOR_DB=$ROOT/config/Cursor/User/globalStorage/state.vscdb
OPENCODE_DB=$HOME_DIR/.local/share/opencode/opencode.db

# The peer tool's native build; npm leaves it without the execute bit.
CCUSAGE=$ROOT/ccusage/node_modules/@ccusage/ccusage-linux-x64/bin/ccusage
if [[ ! -f "$CCUSAGE" ]]; then
  echo "catalogue: installing ccusage $CCUSAGE_VERSION…"
  mkdir -p "$ROOT/ccusage"
  (cd "$ROOT/ccusage" && npm install --silent --no-audit --no-fund --prefix . "ccusage@$CCUSAGE_VERSION" > /dev/null) ||
    echo "catalogue: could not install ccusage; its row is left out"
fi
[[ -f "$CCUSAGE" ]] && chmod u+x "$CCUSAGE"

CLAUDE_FILES=$(find "$HOME_DIR/.claude/projects" -name '*.jsonl' | sort)
ALL_FILES=$(find "$HOME_DIR/.claude/projects" "$HOME_DIR/.codex/sessions" "$HOME_DIR/.gemini/antigravity/brain" -name '*.jsonl' | sort)
LARGEST=$(ls -S $CLAUDE_FILES | sed -n 1p)  # sed reads all: no SIGPIPE under pipefail
claude_mb=$(cat $CLAUDE_FILES | wc -c | awk '{printf "%.0f", $1 / 1e6}')
all_mb=$(cat $ALL_FILES | wc -c | awk '{printf "%.0f", $1 / 1e6}')

# A scratch data folder, so that the program's own files stay out of the corpus.
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/data/com.zelto.app"
cp "$ROOT/extra/settings.json" "$SCRATCH/data/com.zelto.app/settings.json"
run_env=(env HOME="$HOME_DIR" XDG_DATA_HOME="$SCRATCH/data" XDG_CONFIG_HOME="$ROOT/config")

# "wall cpu peak" of one command, best wall of three runs.
timed() {
  local best="" line
  for _ in 1 2 3; do
    if ! /usr/bin/time -o "$SCRATCH/time" -f '%e %U %S %M' "$@" > "$SCRATCH/out" 2> "$SCRATCH/err"; then
      echo "catalogue: failed: $*" >&2
      cat "$SCRATCH/err" >&2
      exit 1
    fi
    line=$(awk '{printf "%.3f %.3f %.1f", $1, $2 + $3, $4 / 1024}' "$SCRATCH/time")
    if [[ -z "$best" ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  echo "$best"
}

cat $ALL_FILES > /dev/null  # every run reads from the page cache
wc_all=$(timed wc -l $ALL_FILES)
wc_claude=$(timed wc -l $CLAUDE_FILES)
cold=$(timed "${run_env[@]}" "$BUILD/tools/zelto-host" call sessions_list)
# The same with Codex and Antigravity switched off: the files ccusage reads.
mkdir -p "$SCRATCH/data-cc/com.zelto.app"
others='"codex":false,"antigravity":false,"cursor":false,"copilot":false,"gemini-cli":false,"qwen-code":false'
others+=',"cline":false,"roo-code":false,"kilo-code":false,"opencode":false,"continue":false,"aider":false,"custom":false'
echo "{\"watch\":{\"sources\":{$others}}}" > "$SCRATCH/data-cc/com.zelto.app/settings.json"
cold_cc=$(timed env HOME="$HOME_DIR" XDG_DATA_HOME="$SCRATCH/data-cc" XDG_CONFIG_HOME="$ROOT/config" \
  "$BUILD/tools/zelto-host" call sessions_list)
ccusage="n/a n/a n/a"
if [[ -x "$CCUSAGE" ]]; then
  ccusage=$(timed "${run_env[@]}" CLAUDE_CONFIG_DIR="$HOME_DIR/.claude" "$CCUSAGE" session --json --offline)
fi
inproc=$("${run_env[@]}" "$BUILD/bench/catalogue/zelto-catalogue-bench" "$LARGEST" "$GROW_BYTES")
val() { sed -n "s/^$1=//p" <<< "$inproc"; }

echo "== Session catalogue: ${claude_mb} MB of Claude Code transcripts, ${all_mb} MB in all ($(val LISTED) sessions listed) =="
printf '%-52s %9s %9s %10s\n' "" "wall s" "CPU s" "peak MiB"
row() { printf '%-52s %9s %9s %10s\n' "$1" $2; }
row "sessions_list, cold (fresh process, all sources)" "$cold"
row "sessions_list, cold (fresh process, Claude Code only)" "$cold_cc"
row "ccusage session --json --offline (Claude Code only)" "$ccusage"
row "wc -l (all sources)" "$wc_all"
row "wc -l (Claude Code only)" "$wc_claude"
awk -v w="$(val WARM_WALL)" -v c="$(val WARM_CPU)" -v p="$(val PEAK_KIB)" \
  'BEGIN { printf "%-52s %9.4f %9.4f %10.1f\n", "sessions_list, warm (nothing changed; median of 9)", w, c, p / 1024 }'
awk -v w="$(val GROW_WALL)" -v c="$(val GROW_CPU)" -v p="$(val PEAK_KIB)" -v a="$(val GROW_APPENDED)" \
  'BEGIN { printf "%-52s %9.4f %9.4f %10.1f\n", "sessions_list after " a " bytes appended", w, c, p / 1024 }'
echo "after the append: $(val GROW_BYTES_READ) bytes read, $(val GROW_RESUMED) transcript resumed, $(val GROW_FULL) read from the start"
echo "in-process cold list: $(val COLD_WALL) s wall, $(val COLD_CPU) s CPU, $(( $(val COLD_PEAK_KIB) / 1024 )) MiB peak, $(( $(val COLD_RSS_KIB) / 1024 )) MiB resident after it"
echo "held with events after the cold list: $(val CACHED_OPENED) sessions, $(( $(val CACHED_EVENT_BYTES) / 1000000 )) MB (bounded; summaries hold no events)"
[[ "$ccusage" == n/a* ]] || awk -v z="${cold_cc%% *}" -v zc="$(cut -d' ' -f2 <<< "$cold_cc")" -v zm="$(cut -d' ' -f3 <<< "$cold_cc")" \
    -v c="${ccusage%% *}" -v cc="$(cut -d' ' -f2 <<< "$ccusage")" -v cm="$(cut -d' ' -f3 <<< "$ccusage")" \
    -v w="${wc_claude%% *}" 'BEGIN {
  printf "Claude Code only, cold list vs ccusage: %.1fx faster wall, %.1fx less CPU, %.1fx less peak memory (targets: 5x, 5x, 4x; goal 10x); cold list / wc -l: %.1fx\n",
    c / z, cc / (zc > 0 ? zc : 0.001), cm / zm, z / (w > 0 ? w : 0.001)
}'

# The database sources: a cold listing of each database and the load of its
# largest and of a small session, against reading the database file once.
source "$ROOT/agents.ids"
cat "$CURSOR_DB" "$OPENCODE_DB" > /dev/null
cat_cursor=$(timed cat "$CURSOR_DB")
cat_opencode=$(timed cat "$OPENCODE_DB")
db=$("${run_env[@]}" "$BUILD/bench/catalogue/zelto-db-bench" "$CURSOR_DB" "$OPENCODE_DB" "$CURSOR_LARGEST" "$OPENCODE_LARGEST")
dval() { sed -n "s/^$1=//p" <<< "$db"; }
echo
echo "== Database sources: Cursor $(( $(stat -c %s "$CURSOR_DB") / 1000000 )) MB, OpenCode $(( $(stat -c %s "$OPENCODE_DB") / 1000000 )) MB =="
printf '%-52s %9s %9s\n' "" "wall s" "events"
printf '%-52s %9s\n' "cat state.vscdb > /dev/null (floor)" "${cat_cursor%% *}"
printf '%-52s %9s\n' "cat opencode.db > /dev/null (floor)" "${cat_opencode%% *}"
printf '%-52s %9.4f %9s\n' "Cursor listing, cold ($(dval CURSOR_LISTED) listed)" "$(dval CURSOR_LIST_SECONDS)" ""
printf '%-52s %9.4f %9s\n' "OpenCode listing, cold ($(dval OPENCODE_LISTED) listed)" "$(dval OPENCODE_LIST_SECONDS)" ""
printf '%-52s %9.4f %9s\n' "session_load, largest Cursor session" "$(dval CURSOR_LARGEST_SECONDS)" "$(dval CURSOR_LARGEST_EVENTS)"
printf '%-52s %9.4f %9s\n' "session_load, a small Cursor session" "$(dval CURSOR_SMALL_SECONDS)" "$(dval CURSOR_SMALL_EVENTS)"
printf '%-52s %9.4f %9s\n' "session_load, largest OpenCode session" "$(dval OPENCODE_LARGEST_SECONDS)" "$(dval OPENCODE_LARGEST_EVENTS)"
printf '%-52s %9.4f %9s\n' "session_load, a small OpenCode session" "$(dval OPENCODE_SMALL_SECONDS)" "$(dval OPENCODE_SMALL_EVENTS)"
awk -v l="$(dval CURSOR_LIST_SECONDS)" -v c="${cat_cursor%% *}" \
    -v lt="$(dval CURSOR_LARGEST_SECONDS)" -v le="$(dval CURSOR_LARGEST_EVENTS)" \
    -v st="$(dval CURSOR_SMALL_SECONDS)" -v se="$(dval CURSOR_SMALL_EVENTS)" 'BEGIN {
  printf "cold Cursor listing / cat: %.2fx (target: at most 2x); Cursor load per event: largest %.1f us, small %.1f us\n",
    l / (c > 0 ? c : 0.001), lt / le * 1e6, st / se * 1e6
}'
