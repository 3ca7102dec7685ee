#!/usr/bin/env bash
# End-to-end tests of the real Zelto program: starts it under Xvfb with
# openbox and a temporary HOME through WebKitWebDriver, and drives its panel
# from Node with selenium-webdriver.
#   tests/e2e/run.sh BUILD_DIR
set -uo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: tests/e2e/run.sh BUILD_DIR" >&2
  exit 2
fi
HERE=$(cd "$(dirname "$0")" && pwd)
ZELTO=$(realpath -m "$1/src/shell/zelto")
if [[ ! -x "$ZELTO" ]]; then
  echo "e2e: $ZELTO is not built" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

cd "$HERE"
if [[ ! node_modules/.package-lock.json -nt package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error || { echo "0 passed, 1 failed"; exit 1; }
fi

WORK=$(mktemp -d /tmp/zelto-e2e-XXXXXX)
cleanup() { rm -rf "$WORK"; }
trap cleanup EXIT
mkdir -p "$HERE/artifacts"
unset WAYLAND_DISPLAY
# The panels under test paint their pages on the CPU. By default WebKit paints
# through OpenGL, which under Xvfb (and on a machine without a GPU) is Mesa's
# software rasterizer: a fault in it ends the page's process, and with it the
# WebDriver session of whatever test was running.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1

# Each test file runs alone: its own 1920 × 1080 screen, its own session bus
# (so that nothing, a keyring daemon the bus starts say, reaches the files or
# desktop of whoever runs the tests) and its own folder for its home(s).
# ZELTO_E2E_ONLY=name runs only name.test.mjs.
export ZELTO_BIN="$ZELTO" ZELTO_E2E_ARTIFACTS="$HERE/artifacts"
passed=0
failed=0
status=0
for file in "$HERE"/*.test.mjs; do
  name=$(basename "$file" .test.mjs)
  if [[ -n "${ZELTO_E2E_ONLY:-}" && "$name" != "$ZELTO_E2E_ONLY" ]]; then continue; fi
  echo "== $name"
  export ZELTO_E2E_WORK="$WORK/$name" HOME="$WORK/$name/home"
  mkdir -p "$HOME"
  log="$WORK/$name.log"
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    dbus-run-session -- node "$file" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
  if [[ -n "$summary" ]]; then
    passed=$((passed + ${summary%% *}))
    f=${summary#*, }
    failed=$((failed + ${f%% *}))
  else
    failed=$((failed + 1))
  fi
  [[ $rc -eq 0 ]] || status=1
done
echo "e2e: $passed passed, $failed failed"
exit $status
