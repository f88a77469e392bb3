#!/usr/bin/env bash
# On Wine, 20 times in a row: orvelle.exe shows the Linux test sender's stream and its window
# closes while the sender is still streaming, the way a user quits in the middle of a session.
# Every ending must be clean: exit status 0, nothing in Wine's output about an unhandled page
# fault or exception, and no DLL with threads of its own unloaded under them. (GLFW used to
# free XInput at glfwTerminate while XInput's HID thread was still leaving its code: once in
# some tens of endings Wine reported "Unhandled page fault on execute access" inside the
# freed DLL. Wine's +loaddll channel shows such an unload every time, not only when it hits.)
set -euo pipefail
program=$1
root=$2
prefix=$3
rounds=${4:-20}
source "$root/tests/support/window_e2e.sh"
sender_program=$(linux_sender "$root")

sender=

fail() {
  echo "FAIL: round $1: $2"
  cat "$work/$1/stderr"
  exit 1
}

for round in $(seq 1 "$rounds"); do
  dir="$work/$round"
  mkdir -p "$dir/config"
  printf '{"firewall_explained": true}' >"$dir/config/settings.json"
  cd "$dir"
  ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX="$prefix" ORVELLE_CONFIG_DIR="Z:$dir/config" WINEDEBUG=-all,+loaddll \
    "$root/scripts/wine-exec" "$program" --qa "wait:240; shot:stream.png" 2>"$dir/stderr" &
  window=$!
  wait_for_line "$dir/stderr" "listening on 7100" || fail "$round" "never listened"
  "$sender_program" send-test 127.0.0.1 "$(cat "$dir/config/code.txt")" 60 >"$dir/sent" 2>"$dir/sender-stderr" &
  sender=$!
background+=("$sender")
  status=0
  wait "$window" || status=$?
  # The sender streams for 60 s, and the window closes after 4: it was cut off mid-stream (and
  # ends on the closed connection, or here).
  kill "$sender" 2>/dev/null || true
  wait "$sender" 2>/dev/null || true
  sender=
  if grep -q "^sent 1800 frames" "$dir/sent"; then fail "$round" "the stream had ended before the window closed"; fi
  [ "$status" -eq 0 ] || fail "$round" "the window exited with $status"
  grep -q "showing Test sender" "$dir/stderr" || fail "$round" "the sender was never shown"
  /usr/bin/python3 "$root/tests/e2e/check_stream_shot.py" "$dir/stream.png" >/dev/null ||
    fail "$round" "the stream was not being decoded"
  if grep -E "Unhandled (page fault|exception)" "$dir/stderr"; then
    fail "$round" "Wine saw a crash as the process ended"
  fi
  if grep -iE 'Unloaded module L".*\\(xinput[0-9_]*|dinput8?)\.dll"' "$dir/stderr"; then
    fail "$round" "a DLL whose thread may still run was unloaded"
  fi
  rm -rf "$dir"
done
echo "the window closed cleanly during a stream $rounds times in a row"
