#!/usr/bin/env bash
# End to end: the window listens in a private network namespace under Xvfb, the test sender
# streams its pattern, and a QA screenshot shows the picture.
set -euo pipefail
program=$1
root=$2
source "$root/tests/support/window_e2e.sh"

export ORVELLE_CONFIG_DIR=$work/config
printf '{"firewall_explained": true}' >"$ORVELLE_CONFIG_DIR/settings.json"

cd "$work"
# 300 frames at the 60 frames-per-second cap: about five seconds of streaming before the shot.
"$program" --qa "wait:300; shot:stream.png" 2>"$work/stderr" &
window=$!
start_sender "$program" 60
window_succeeds "$window"
grep -q "^qa: shot stream.png" "$work/stderr" || { echo "FAIL: no shot"; cat "$work/stderr"; exit 1; }

/usr/bin/python3 "$root/tests/e2e/check_stream_shot.py" "$work/stream.png"
