#!/usr/bin/env bash
# Drives zelto-host as a user would, in a temporary HOME.
set -u
HOST="$1"
export HOME; HOME=$(mktemp -d)
unset XDG_DATA_HOME XDG_CONFIG_HOME
trap 'rm -rf "$HOME"' EXIT
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

check "save" "null" "$("$HOST" call store_save '{"name":"settings","text":"{\"a\":1}"}')"
check "load" '"{\"a\":1}"' "$("$HOST" call store_load '{"name":"settings"}')"
out=$("$HOST" call store_load '{"name":"Settings"}' 2>&1); code=$?
check "unknown store" 'Unknown store "Settings".' "$out"
check "unknown store exit" 1 "$code"
check "missing arg" 'invalid args `name` for command `store_load`: command store_load missing required key name' \
  "$("$HOST" call store_load 2>&1)"
check "unknown command" 'Command nope_nope not found' "$("$HOST" call nope_nope 2>&1)"
check "stdout empty on failure" "" "$("$HOST" call store_load '{}' 2>/dev/null)"

printf '%s\n' '{"type":"user","cwd":"/w","timestamp":"2025-01-01T00:00:00Z","message":{"content":"hello"}}' > "$HOME/t.jsonl"
out=$("$HOST" read claude-code "$HOME/t.jsonl")
[[ "$out" == *'"cwd":"/w"'* && "$out" == *'"kind":"user"'* && "$out" == *'"prompt_times":[1735689600000]'* ]] ||
  { echo "FAIL read: $out"; failures=$((failures + 1)); }
"$HOST" read claude-code "$HOME/missing.jsonl" 2>/dev/null && { echo "FAIL read of a missing file succeeded"; failures=$((failures + 1)); }

# An AI request that gives a key twice is refused before anything is sent.
check "repeated request key" 'invalid args `req` for command `ai_complete`: duplicate field `model`' \
  "$("$HOST" call ai_complete '{"req":{"provider":"ollama","model":"a","system":"s","prompt":"p","model":"b"}}' 2>&1)"

# A folder or a named pipe is refused with its own reason, at once.
check "read of a folder" "Is a directory" "$("$HOST" read codex "$HOME" 2>&1)"
mkfifo "$HOME/pipe.jsonl"
check "read of a pipe" "Not a regular file" "$(timeout 20 "$HOST" read codex "$HOME/pipe.jsonl" 2>&1)"
# A NUL byte would cut the path: "/etc" exists.
check "NUL in a path" 'invalid args `path` for command `path_exists`: a path cannot hold a NUL byte' \
  "$("$HOST" call path_exists '{"path":"/etc\u0000/x"}' 2>&1)"
# Targets: detection on a PATH of our own, the launch sentences, and
# automatic paste, which answers false at once without a display.
mkdir -p "$HOME/bin" && printf '#!/bin/sh\n' > "$HOME/bin/codex" && chmod 755 "$HOME/bin/codex"
out=$(PATH="$HOME/bin" "$HOST" call targets_detect)
[[ "$out" == '[{"id":"antigravity","installed":false,"path":null},'*'{"id":"codex","installed":true,"path":"'"$HOME"'/bin/codex"},'*'{"id":"cursor-agent","installed":false,"path":null}]' ]] ||
  { echo "FAIL targets_detect: $out"; failures=$((failures + 1)); }
check "launch_app" "That app was not found on this PC." "$(PATH="$HOME/bin" "$HOST" call launch_app '{"target":"zed"}' 2>&1)"
check "launch_cli" '`gemini` is not installed (or not on PATH).' \
  "$(PATH="$HOME/bin" "$HOST" call launch_cli '{"target":"gemini-cli","folder":"/","prompt":"p"}' 2>&1)"
check "launch_custom" "Unknown kind of app." "$("$HOST" call launch_custom '{"kind":"x","value":"","prompt":""}' 2>&1)"
check "auto_paste without a display" "false" \
  "$(env -u DISPLAY "$HOST" call auto_paste '{"processes":["code.exe"],"timeoutMs":60000,"delayMs":0}')"

# libcurl is loaded only when a request needs it: a command that reaches no
# AI provider starts without it.
out=$(LD_DEBUG=libs "$HOST" call data_paths 2>&1 >/dev/null)
[[ "$out" == *"calling init"* && "$out" != *libcurl* ]] ||
  { echo "FAIL data_paths loaded libcurl"; failures=$((failures + 1)); }
out=$(LD_DEBUG=libs "$HOST" call ai_models '{"provider":"ollama","baseUrl":"http://127.0.0.1:9"}' 2>&1 >/dev/null)
[[ "$out" == *"calling init: "*libcurl.so.4* ]] ||
  { echo "FAIL ai_models did not load libcurl"; failures=$((failures + 1)); }

[[ $failures -eq 0 ]] && echo "zelto-host: all checks passed"
exit $((failures > 0))
