#!/usr/bin/env bash
# A growing transcript at two sizes: one list after 200 KB were appended to a
# transcript of about 10 MB, and after the same append to one of about
# 400 MB, in one home folder. Reading on should cost the new bytes only, so
# the two should cost about the same.
# Then the large transcript opened: without its pictures and with them.
# Usage: bench/growth.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ROOT=$PWD/bench/corpus/growth
PROJECT=$ROOT/home/.claude/projects/-home-dev-projects-grow
GROW_BYTES=$((200 * 1000))

if [[ ! -f "$ROOT/.done" ]]; then
  echo "growth: generating transcripts of about 10 MB and 400 MB…"
  rm -rf "$ROOT"
  mkdir -p "$PROJECT"
  "$BUILD/bench/gen/zelto-gen-claude" "$ROOT/small" 1 $((10 * 1000 * 1000)) 5
  "$BUILD/bench/gen/zelto-gen-claude" "$ROOT/large" 1 $((310 * 1000 * 1000)) 6
  mv "$ROOT"/small/*.jsonl "$PROJECT/small.jsonl"
  mv "$ROOT"/large/*.jsonl "$PROJECT/large.jsonl"
  rm -rf "$ROOT/small" "$ROOT/large"
  touch "$ROOT/.done"
fi

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cat "$PROJECT"/*.jsonl > /dev/null
out=$(env HOME="$ROOT/home" XDG_DATA_HOME="$SCRATCH/data" XDG_CONFIG_HOME="$SCRATCH/config" \
  "$BUILD/bench/catalogue/zelto-catalogue-bench" growth "$PROJECT/small.jsonl" "$PROJECT/large.jsonl" "$GROW_BYTES")
val() { sed -n "s/^$1=//p" <<< "$out"; }
echo "== A growing transcript: one sessions_list after about $((GROW_BYTES / 1000)) KB of whole lines were appended =="
printf '%-40s %9s %9s %11s %11s %8s %9s\n' "" "wall ms" "CPU ms" "appended" "bytes read" "resumed" "peak +MiB"
for which in SMALL LARGE SMALL2 LARGE2; do
  label="first append"
  [[ $which == *2 ]] && label="second append"
  awk -v l="$label" -v mb="$(val ${which}_SIZE)" -v w="$(val ${which}_WALL)" -v c="$(val ${which}_CPU)" \
      -v a="$(val ${which}_APPENDED)" -v b="$(val ${which}_BYTES_READ)" -v r="$(val ${which}_RESUMED)" \
      -v p="$(val ${which}_PEAK_RISE_KIB)" \
      'BEGIN { printf "%-40s %9.2f %9.2f %11d %11d %8d %9.1f\n", sprintf("%s, transcript of %.0f MB", l, mb / 1e6), w * 1000, c * 1000, a, b, r, p / 1024 }'
done
awk -v s="$(val SMALL_WALL)" -v l="$(val LARGE_WALL)" -v s2="$(val SMALL2_WALL)" -v l2="$(val LARGE2_WALL)" \
  'BEGIN { printf "large / small: first append %.2fx, second %.2fx (target: at most 2x)\n", l / (s > 0 ? s : 1e-6), l2 / (s2 > 0 ? s2 : 1e-6) }'
echo
echo "== Opening the large transcript: session_load, its answer written into the page's envelope (panel) or printed (zelto-host) =="
printf '%-40s %9s %9s %9s %11s %9s %8s\n' "" "panel ms" "load ms" "envel. ms" "zelto-host" "reply MB" "written"
for which in OPEN_FIRST OPEN_UNCHANGED OPEN_GROWN; do
  awk -v l="$which" -v w="$(val ${which}_WALL)" -v lw="$(val ${which}_LOAD_WALL)" -v e="$(val ${which}_ENVELOPE_WALL)" \
      -v h="$(val ${which}_HOST_WALL)" -v b="$(val ${which}_REPLY_BYTES)" -v n="$(val ${which}_DETAILS_WRITTEN)" \
    'BEGIN { printf "%-40s %9.1f %9.1f %9.1f %8.1f ms %9.1f %8d\n", l, w * 1000, lw * 1000, e * 1000, h * 1000, b / 1e6, n }'
done
echo "after the append: $(val OPEN_GROWN_BYTES_READ) bytes read; 'written' counts the details written out (0: the kept text answered)"
awk -v f="$(val OPEN_FIRST_WALL)" -v g="$(val OPEN_GROWN_WALL)" -v u="$(val OPEN_UNCHANGED_WALL)" \
    -v hf="$(val OPEN_FIRST_HOST_WALL)" -v hg="$(val OPEN_GROWN_HOST_WALL)" \
  'BEGIN { printf "re-open after the append / first open: panel %.3f, zelto-host %.3f (target: under 0.1); unchanged re-open / first open: %.3f\n", g / (f > 0 ? f : 1e-6), hg / (hf > 0 ? hf : 1e-6), u / (f > 0 ? f : 1e-6) }'

# The same transcript opened with its pictures, as the page always asks, in a
# fresh process after one list, its screenshot folder empty: first, again
# unchanged, and again after an append, with the bytes the process read.
pics=$(env HOME="$ROOT/home" XDG_DATA_HOME="$SCRATCH/data-pictures" XDG_CONFIG_HOME="$SCRATCH/config" \
  "$BUILD/bench/catalogue/zelto-catalogue-bench" pictures "$PROJECT/large.jsonl" "$GROW_BYTES")
pval() { sed -n "s/^$1=//p" <<< "$pics"; }
echo
echo "== Opening the large transcript with its pictures (session_load, withImages) =="
printf '%-40s %9s %9s %13s %8s\n' "" "wall ms" "CPU ms" "MB read" "pictures"
for which in PICS_FIRST PICS_UNCHANGED PICS_GROWN; do
  awk -v l="$which" -v w="$(pval ${which}_WALL)" -v c="$(pval ${which}_CPU)" -v r="$(pval ${which}_READ)" \
      -v n="$(pval ${which}_IMAGES)" \
    'BEGIN { printf "%-40s %9.1f %9.1f %13.3f %8d\n", l, w * 1000, c * 1000, r / 1e6, n }'
done
echo "transcript: $(( $(pval SIZE) / 1000000 )) MB; appended before PICS_GROWN: $(pval PICS_APPENDED) bytes"
