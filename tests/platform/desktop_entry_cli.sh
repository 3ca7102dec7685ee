#!/usr/bin/env bash
# The autostart and desktop-shortcut commands through zelto-host, in a
# temporary HOME, from a copy of zelto-host in a folder whose name holds a
# blank, a double quote and a percent sign.
set -u
export HOME; HOME=$(mktemp -d)
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DESKTOP_DIR
trap 'rm -rf "$HOME"' EXIT
DIR="$HOME/my \"odd\" 100% apps"
mkdir -p "$DIR"
HOST="$DIR/zelto-host"
cp "$1" "$HOST"
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
ENTRY="$HOME/.config/autostart/com.zelto.app.desktop"

check "autostart off at first" false "$("$HOST" call autostart_enabled)"
check "disable when off" false "$("$HOST" call set_autostart '{"enabled":false}')"
check "enable" true "$("$HOST" call set_autostart '{"enabled":true}')"
check "enabled" true "$("$HOST" call autostart_enabled)"
check "exec line" 'Exec="'"$HOME"'/my \\"odd\\" 100%% apps/zelto-host" --background' "$(grep '^Exec=' "$ENTRY")"
check "disable" false "$("$HOST" call set_autostart '{"enabled":false}')"
[[ -e "$ENTRY" ]] && { echo "FAIL the entry is still there"; failures=$((failures + 1)); }
check "argument type" 'invalid args `enabled` for command `set_autostart`: invalid type: string "yes", expected a boolean' \
  "$("$HOST" call set_autostart '{"enabled":"yes"}' 2>&1)"

# No desktop folder yet.
check "no desktop folder" "Could not find the desktop folder." "$("$HOST" call create_desktop_shortcut 2>&1)"
check "no shortcut" false "$("$HOST" call desktop_shortcut_exists)"
mkdir "$HOME/Desktop"
check "create" "\"$HOME/Desktop/Zelto.desktop\"" "$("$HOST" call create_desktop_shortcut 2>&1)"
check "create again" "\"$HOME/Desktop/Zelto.desktop\"" "$("$HOST" call create_desktop_shortcut 2>&1)"
check "exists" true "$("$HOST" call desktop_shortcut_exists)"
check "mode" 755 "$(stat -c %a "$HOME/Desktop/Zelto.desktop")"
check "shortcut exec" 'Exec="'"$HOME"'/my \\"odd\\" 100%% apps/zelto-host"' "$(grep '^Exec=' "$HOME/Desktop/Zelto.desktop")"

# The desktop folder named in the user's folders file.
mkdir -p "$HOME/.config" "$HOME/Schreibtisch"
printf 'XDG_DESKTOP_DIR="$HOME/Schreibtisch"\n' > "$HOME/.config/user-dirs.dirs"
check "named desktop, before" false "$("$HOST" call desktop_shortcut_exists)"
check "named desktop" "\"$HOME/Schreibtisch/Zelto.desktop\"" "$("$HOST" call create_desktop_shortcut 2>&1)"
# Any file of that name counts.
rm "$HOME/Schreibtisch/Zelto.desktop"; : > "$HOME/Schreibtisch/Zelto.desktop"
check "any file counts" true "$("$HOST" call desktop_shortcut_exists)"
# A desktop folder that is a file is no folder.
rm -rf "$HOME/Schreibtisch"; : > "$HOME/Schreibtisch"
check "desktop is a file" "Could not find the desktop folder." "$("$HOST" call create_desktop_shortcut 2>&1)"
# A folder that cannot be written to.
rm -f "$HOME/Schreibtisch"; mkdir "$HOME/Schreibtisch"; chmod 0555 "$HOME/Schreibtisch"
if [[ $(id -u) -ne 0 ]]; then
  check "unwritable desktop" "Could not create the desktop shortcut." "$("$HOST" call create_desktop_shortcut 2>&1)"
fi
chmod 0755 "$HOME/Schreibtisch"

[[ $failures -eq 0 ]] && echo "desktop entries: all checks passed"
exit $((failures > 0))
