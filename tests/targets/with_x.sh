#!/usr/bin/env bash
# Runs a program on a private X display (Xvfb) with the openbox window
# manager, so that tests see a real desktop with a window in front.
#
#   with_x.sh PROGRAM [ARGS...]
#
# Fails, never passes, when the display or the window manager cannot start.
# Two of these starting at once may pick the same display number, so the
# tests that use it share the ctest resource lock "x_display".
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  (($# >= 1)) || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
  for tool in xvfb-run Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "X UNAVAILABLE: $tool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
  done
  unset WAYLAND_DISPLAY
  # A display that could not be reached (exit 75 from inside) is started
  # again, at most three times; the program's own result is final.
  for try in 1 2 3; do
    rc=0
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --inside "$@" || rc=$?
    [[ $rc -eq 75 ]] || exit $rc
    echo "X: the display could not be reached (try $try of 3)" >&2
  done
  echo "X UNAVAILABLE: no display could be reached" >&2
  exit 1
fi
shift

home=$(mktemp -d "${TMPDIR:-/tmp}/zelto-x.XXXXXX")
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -rf "$home"' EXIT
# openbox with its default configuration, not the user's.
HOME="$home" XDG_CONFIG_HOME="$home/.config" openbox --sm-disable &
wm=$!
for _ in $(seq 1 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  # openbox gone: it could not open the display.
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "X: openbox could not open the display" >&2
    exit 75
  fi
  echo "X UNAVAILABLE: openbox did not start" >&2
  exit 1
fi
"$@"
