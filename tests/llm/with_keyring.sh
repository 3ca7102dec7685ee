#!/usr/bin/env bash
# Runs a program inside a private D-Bus session with a fresh GNOME keyring
# that is unlocked and holds nothing, so keyring tests never see or change
# the user's own keys. Works headless: no display and no prompt are needed.
#
#   with_keyring.sh [--prompt-never-answers] PROGRAM [ARGS...]
#
# With --prompt-never-answers, the desktop's password prompter is replaced by
# one that never answers, as when nobody types the password of a locked
# keyring: a program that locks the keyring then sees its calls wait for as
# long as they are willing to. The prompter is the program named by
# ZELTO_SILENT_PROMPTER (tests/llm/silent_prompter.cpp, built beside the
# tests): it takes each prompt and answers none.
#
# When the keyring cannot be started the script says so and fails; it never
# lets the program pass without one.
set -euo pipefail

unavailable() {
  echo "KEYRING UNAVAILABLE: $*" >&2
  echo "The keyring tests need dbus-run-session and gnome-keyring-daemon (scripts/deps.sh installs them)." >&2
  exit 1
}

if [[ "${1:-}" != "--inside" ]]; then
  silent_prompter=0
  if [[ "${1:-}" == "--prompt-never-answers" ]]; then
    silent_prompter=1
    shift
  fi
  (($# >= 1)) || { echo "usage: $0 [--prompt-never-answers] PROGRAM [ARGS...]" >&2; exit 2; }
  for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
    command -v "$tool" >/dev/null || unavailable "$tool is not installed"
  done
  sandbox=$(mktemp -d "${TMPDIR:-/tmp}/zelto-keyring.XXXXXX")
  trap 'rm -rf "$sandbox"' EXIT
  mkdir -p "$sandbox/home" "$sandbox/data" "$sandbox/config" "$sandbox/cache" "$sandbox/run"
  chmod 700 "$sandbox/run"
  export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config" \
         XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/run"
  unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
  bus_options=()
  if ((silent_prompter)); then
    prompter="${ZELTO_SILENT_PROMPTER:-}"
    [[ -n "$prompter" && -x "$prompter" ]] ||
      { echo "ZELTO_SILENT_PROMPTER must name the built silent_prompter program" >&2; exit 2; }
    # The prompter's bus names start a program that takes every prompt and
    # answers none, so a prompt waits; it leaves when the bus ends (what it
    # holds then is no leak worth a report).
    mkdir -p "$sandbox/services"
    for name in org.gnome.keyring.SystemPrompter org.gnome.keyring.PrivatePrompter; do
      printf '[D-BUS Service]\nName=%s\nExec=/usr/bin/env ASAN_OPTIONS=detect_leaks=0 %s\n' "$name" "$prompter" \
        >"$sandbox/services/$name.service"
    done
    cat >"$sandbox/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <servicedir>$sandbox/services</servicedir>
  <include>/usr/share/dbus-1/session.conf</include>
</busconfig>
EOF
    bus_options=(--config-file="$sandbox/bus.conf")
    export ZELTO_KEYRING_SILENT_PROMPTER=1
  fi
  status=0
  dbus-run-session "${bus_options[@]}" -- "$0" --inside "$@" || status=$?
  exit "$status"
fi
shift

# A throwaway password: with an empty one the daemon leaves the new login
# keyring locked and asks for a password through a prompt, which cannot be
# shown without a display.
printf 'zelto-test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
  unavailable "gnome-keyring-daemon --unlock failed"

owner_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    awk '{print $2}'
}
# Asked again until it answers, for up to 30 seconds: a busy machine may take
# a while to start the daemon.
daemon_pid=""
deadline=$((SECONDS + 30))
while :; do
  daemon_pid=$(owner_pid || true)
  [[ -n "$daemon_pid" || $SECONDS -ge $deadline ]] && break
  sleep 0.1
done
[[ -n "$daemon_pid" ]] || unavailable "no Secret Service appeared on the session bus"
trap 'kill "$daemon_pid" 2>/dev/null || true' EXIT

ZELTO_KEYRING_SANDBOX=1 "$@"
