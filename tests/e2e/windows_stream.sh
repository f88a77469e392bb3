#!/usr/bin/env bash
# End to end on Wine: orvelle.exe listens on 7100 in a private network namespace, the Linux
# build's test sender pairs with its code and streams its pattern, and a QA screenshot shows
# the picture that the Windows decoder made.
set -euo pipefail
source "$(dirname "$0")/../support/wait_for_line.sh"
program=$1
root=$2
prefix=$3
source "$root/tests/support/linux_sender.sh"
sender_program=$(linux_sender "$root")
source "$root/tests/support/netns_xvfb.sh"

work=$(mktemp -d)
sender=
cleanup() {
  if [ -n "$sender" ]; then kill "$sender" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config"
printf '{"firewall_explained": true}' >"$work/config/settings.json"

cd "$work"
ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX="$prefix" ORVELLE_CONFIG_DIR="Z:$work/config" \
  "$root/scripts/wine-exec" "$program" --qa "wait:300; shot:stream.png" 2>"$work/stderr" &
window=$!
wait_for_line "$work/stderr" "listening on 7100" || exit 1
"$sender_program" send-test 127.0.0.1 "$(cat "$work/config/code.txt")" 60 >"$work/sent" 2>"$work/sender-stderr" &
sender=$!
status=0
wait "$window" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: window exited with $status"; cat "$work/stderr"; exit 1; }
grep -q "showing Test sender" "$work/stderr" || { echo "FAIL: the sender was never shown"; cat "$work/stderr"; exit 1; }
# The window closed while the sender was streaming: that ending must be clean too.
if grep -E "Unhandled (page fault|exception)" "$work/stderr"; then
  echo "FAIL: Wine saw a crash as the process ended"; cat "$work/stderr"; exit 1
fi
/usr/bin/python3 "$root/tests/e2e/check_stream_shot.py" "$work/stream.png"
