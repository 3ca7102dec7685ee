#!/usr/bin/env bash
# The project snapshot on a generated project of 30,000 source files beside a
# node_modules of 150,000 files, with a git history of 200 commits and some
# uncommitted changes. The project is built once and kept under bench/corpus.
# Usage: bench/snapshot.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BENCH="$BUILD/bench/snapshot/zelto-snapshot-bench"
FIXTURE=bench/corpus/snapshot
PROJECT="$FIXTURE/project"
STAMP="$FIXTURE/.done-v1"

# The fixture's git runs with no user or system configuration.
fixture_git() {
  GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -C "$PROJECT" \
    -c user.name=Bench -c user.email=bench@example.com -c commit.gpgsign=false "$@"
}

if [[ ! -f "$STAMP" ]]; then
  echo "bench: generating the snapshot project (30,000 files, node_modules of 150,000, 200 commits)…"
  rm -rf "$FIXTURE"
  "$BENCH" generate "$PROJECT"
  fixture_git init -q -b main
  fixture_git add -A
  fixture_git commit -q -m "Initial import"
  for i in $(seq 1 199); do
    for k in 0 1 2; do
      n=$(( (i * 7 + k * 13) % 3000 ))
      f="packages/pkg$((n % 20))/src/mod$(((n / 20) % 15))/sub$(((n / 300) % 10))/file$(((i + k) % 10)).ts"
      echo "// change $i.$k" >> "$PROJECT/$f"
      fixture_git add "$f"
    done
    fixture_git commit -q -m "Change $i"
  done
  # Work in progress: modified files and new ones.
  for n in $(seq 0 49); do
    echo "// edited" >> "$PROJECT/packages/pkg$((n % 20))/src/mod$((n % 15))/sub$((n % 10))/file$((n % 10)).ts"
  done
  for n in $(seq 0 19); do echo "draft $n" > "$PROJECT/packages/pkg$n/NOTES-$n.md"; done
  # Let the index record settled file times, so that status need not re-read files.
  sleep 1
  fixture_git update-index -q --refresh || true
  touch "$STAMP"
fi

echo "== Project snapshot (30,000 files, node_modules of 150,000, 200 commits) =="
"$BENCH" run "$PROJECT" 20
