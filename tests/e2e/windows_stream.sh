#!/usr/bin/env bash
# End to end on Wine: orvelle.exe listens on 7100 in a private network namespace, the Linux
# build's test sender pairs with its code and streams its pattern, and a QA screenshot shows
# the picture that the Windows decoder made.
set -euo pipefail
program=$1 root=$2 prefix=$3
source "$root/tests/support/window_e2e.sh"
sender_program=$(linux_sender "$root")

printf '{"firewall_explained": true}' >"$work/config/settings.json"

cd "$work"
start_wine_window "wait:300; shot:stream.png"
start_sender "$sender_program" 60
window_succeeds "$window"
grep -q "showing Test sender" "$work/stderr" || { echo "FAIL: the sender was never shown"; cat "$work/stderr"; exit 1; }
# The window closed while the sender was streaming: that ending must be clean too.
if grep -E "Unhandled (page fault|exception)" "$work/stderr"; then
  echo "FAIL: Wine saw a crash as the process ended"; cat "$work/stderr"; exit 1
fi
/usr/bin/python3 "$root/tests/e2e/check_stream_shot.py" "$work/stream.png"
