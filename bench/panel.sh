#!/usr/bin/env bash
# The running panel's memory: the zelto process's resident memory once the
# panel has listed 80 Claude Code transcripts of about 10 MB, beside the same
# panel with no session at all. Each runs on its own Xvfb desktop with
# openbox, its own home folder, and is read once its CPU time has stood still
# for four seconds (the list, the limits and the watcher's first pass done).
# Usage: bench/panel.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ZELTO=$PWD/$BUILD/src/shell/zelto
CORPUS=$PWD/bench/corpus/claude

echo "== The panel's memory with 80 sessions listed and with none =="
if [[ ! -x "$ZELTO" ]]; then
  echo "panel: $ZELTO is not built (a build without the desktop)"
  exit 0
fi
if ! ls "$CORPUS"/*.jsonl > /dev/null 2>&1; then
  echo "panel: no corpus in $CORPUS (bench/run.sh makes it)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A home of a user who has been here before, with the given transcripts
# (hard links: the same files, no copy) spread over eight projects.
make_home() {
  local home=$1; shift
  mkdir -p "$home/.local/share/com.zelto.app" "$home/.claude/projects"
  chmod 700 "$home/.local/share/com.zelto.app"
  echo '{"onboarded":true}' > "$home/.local/share/com.zelto.app/settings.json"
  local i=0
  for f in "$@"; do
    local project="$home/.claude/projects/-home-dev-projects-app-$((i % 8))"
    mkdir -p "$project"
    ln "$f" "$project/" 2>/dev/null || cp "$f" "$project/"
    i=$((i + 1))
  done
}

cat > "$scratch/measure.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the X display: starts the panel, waits for it to settle, prints
# its resident memory in KiB.
set -u
openbox > /dev/null 2>&1 &
wm=$!
"$1" > "$2/zelto.log" 2>&1 &
pid=$!
last=-1
still=0
for i in $(seq 1 180); do
  sleep 1
  [[ -r /proc/$pid/stat ]] || { echo "RSS_KB=0"; exit 1; }
  t=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  if [[ $t == "$last" ]]; then still=$((still + 1)); else still=0; fi
  last=$t
  (( i > 8 && still >= 4 )) && break
done
echo "RSS_KB=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
kill "$pid" "$wm" 2> /dev/null
wait 2> /dev/null
INNER
chmod +x "$scratch/measure.sh"

make_home "$scratch/none"
make_home "$scratch/listed" "$CORPUS"/*.jsonl

rss() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u WAYLAND_DISPLAY HOME="$1" \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$scratch/measure.sh" "$ZELTO" "$1" |
    sed -n 's/^RSS_KB=//p'
}

none=$(rss "$scratch/none")
listed=$(rss "$scratch/listed")
awk -v a="$none" -v b="$listed" -v n="$(ls "$CORPUS"/*.jsonl | wc -l)" 'BEGIN {
  printf "zelto resident, no session:      %6.1f MiB\n", a / 1024
  printf "zelto resident, %d sessions:     %6.1f MiB\n", n, b / 1024
  printf "difference:                      %6.1f MiB   (target: at most 40 MiB)\n", (b - a) / 1024
}'
