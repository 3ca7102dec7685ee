#!/usr/bin/env bash
# zelto-host's key commands on a computer with no keyring: a private session
# bus that has no Secret Service and no service file to start one, then no
# session bus at all. Each says so in plain words; none says "no key saved".
#   without_keyring.sh ZELTO_HOST
set -uo pipefail
host="$1"
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/zelto-nokeyring.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/services"
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/home/data" XDG_CONFIG_HOME="$sandbox/home/config"
unset DISPLAY WAYLAND_DISPLAY
cat >"$sandbox/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$sandbox</listen>
  <servicedir>$sandbox/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

plain="No keyring is running on this computer, so Zelto cannot keep an API key."
failures=0
expect() {  # what, expected stderr, command args...
  local what="$1" want="$2"
  shift 2
  local err
  err=$("$host" call "$@" 2>&1 >/dev/null)
  if [[ "$err" != "$want" ]]; then
    echo "FAIL ($what) $*: got \"$err\", expected \"$want\""
    failures=$((failures + 1))
  fi
}
check_all() {
  expect "$1" "$plain" secret_has '{"name":"openai"}'
  expect "$1" "$plain" secret_set '{"name":"openai","value":"sk-x"}'
  expect "$1" "$plain" secret_delete '{"name":"openai"}'
}

# A bus without a keyring.
export -f expect check_all
export host plain
status=0
dbus-run-session --config-file="$sandbox/bus.conf" -- bash -c 'failures=0; check_all "a bus without a keyring"; exit $failures' || status=$?
failures=$((failures + status))
# No bus at all.
DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-bus-here" check_all "no session bus"

[[ $failures -eq 0 ]] && echo "no keyring: every key command says so"
exit $((failures > 0))
