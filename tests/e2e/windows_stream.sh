#!/usr/bin/env bash
# End to end on Wine: orvelle.exe listens on 7100 in a private network namespace, the Linux
# build's test sender pairs with its code and streams its pattern, and a QA screenshot shows
# the picture that the Windows decoder made.
set -euo pipefail
program=$1
root=$2
prefix=$3
source "$root/tests/support/linux_sender.sh"
sender_program=$(linux_sender "$root")
source "$root/tests/support/window_e2e.sh"

printf '{"firewall_explained": true}' >"$work/config/settings.json"

cd "$work"
ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX="$prefix" ORVELLE_CONFIG_DIR="Z:$work/config" \
  "$root/scripts/wine-exec" "$program" --qa "wait:300; shot:stream.png" 2>"$work/stderr" &
window=$!
wait_for_line "$work/stderr" "listening on 7100" || exit 1
"$sender_program" send-test 127.0.0.1 "$(cat "$work/config/code.txt")" 60 >"$work/sent" 2>"$work/sender-stderr" &
background+=($!)
status=0
wait "$window" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: window exited with $status"; cat "$work/stderr"; exit 1; }
grep -q "showing Test sender" "$work/stderr" || { echo "FAIL: the sender was never shown"; cat "$work/stderr"; exit 1; }
/usr/bin/python3 "$root/tests/e2e/check_stream_shot.py" "$work/stream.png"
