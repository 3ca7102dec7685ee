#!/usr/bin/env bash
# The page and the command table agree: every command the page's backend
# wraps is in zelto-host's table, and every command of the table is wrapped,
# except the ones named below with the reason.
set -u
HOST="$1"
BACKEND_TS="$2"

# Commands of the table that the page never calls.
#   panel_show: the shell shows the panel itself (hot key, edge tab, tray).
#   shot_delete: screenshots leave a pack without their file being removed.
page_never_calls="panel_show
shot_delete"

table=$("$HOST" commands) || { echo "FAIL: zelto-host commands exited with $?"; exit 1; }
[[ -n "$table" ]] || { echo "FAIL: zelto-host commands printed nothing"; exit 1; }
# Each wrapper is written c<Type>('command_name'…; the type may hold
# parentheses or brackets but never a quote.
wrapped=$(grep -oE "c<[^']*>\('[a-z_]+'" "$BACKEND_TS" | sed -E "s/.*\('([a-z_]+)'/\1/" | sort)
[[ -n "$wrapped" ]] || { echo "FAIL: found no command wrappers in $BACKEND_TS"; exit 1; }

failures=0
dupes=$(printf '%s\n' "$wrapped" | uniq -d)
if [[ -n "$dupes" ]]; then
  echo "FAIL: wrapped more than once by the page: $dupes"
  failures=$((failures + 1))
fi
expected=$(printf '%s\n' "$table" | grep -vxF "$page_never_calls" | sort)
only_table=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$wrapped" | sort -u))
only_page=$(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$wrapped" | sort -u))
if [[ -n "$only_table" ]]; then
  echo "FAIL: in the command table but not wrapped by the page:" $only_table
  failures=$((failures + 1))
fi
if [[ -n "$only_page" ]]; then
  echo "FAIL: wrapped by the page but not in the command table (or named as never called):" $only_page
  failures=$((failures + 1))
fi
for name in $page_never_calls; do
  printf '%s\n' "$table" | grep -qxF "$name" || { echo "FAIL: $name is named as never called but is not in the table"; failures=$((failures + 1)); }
done

[[ $failures -eq 0 ]] && echo "command contract: $(printf '%s\n' "$wrapped" | wc -l) page commands match the table"
exit $((failures > 0))
