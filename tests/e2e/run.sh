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

# HOME and the session bus are the test's own, so that nothing (a keyring
# daemon the bus starts, say) reaches the files or desktop of whoever runs the
# tests; a 1920 × 1080 screen.
export HOME="$WORK/home"
mkdir -p "$HOME"
export ZELTO_BIN="$ZELTO" ZELTO_E2E_WORK="$WORK" ZELTO_E2E_ARTIFACTS="$HERE/artifacts"
unset WAYLAND_DISPLAY
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- node "$HERE/zelto.test.mjs"
