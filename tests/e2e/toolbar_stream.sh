#!/usr/bin/env bash
# The toolbar over the test sender's stream at 900, 640 and 560 points: a recording started
# and stopped with clicks on the record control leaves every other control where it was, and
# the keyboard reaches the timer chip (which stops the recording) and Disconnect (which ends
# the stream).
set -euo pipefail
program=$1
root=$2
source "$root/tests/support/window_e2e.sh"

export ORVELLE_CONFIG_DIR=$work/config
mkdir -p "$work/videos"
printf '{"firewall_explained": true, "save_dir": "%s"}' "$work/videos" >"$ORVELLE_CONFIG_DIR/settings.json"

# Each size: the bar's boxes, a click on Record, the boxes while recording, a click on the
# chip, the boxes after; the waits give the recorder key frames to write.
script="wait:600; bar"
for width in 900 640 560; do
  script+="; size:$width,420; wait:20; boxes; click-box:toolbar/record-slot; wait:90; boxes"
  script+="; click-box:toolbar/record-slot; wait:30; boxes"
done
# The keyboard, at a width where nothing has the focus yet: Tab onto Record (the third
# control), Space starts; the chip keeps the focus and Space stops; two more Tabs reach Disconnect.
script+="; size:760,420; wait:20; key:Tab; key:Tab; key:Tab; wait:2; key:Space; wait:90; boxes; key:Space; wait:30; boxes"
script+="; key:Tab; key:Tab; wait:2; boxes; key:Space; wait:60; boxes"
cd "$work"
"$program" --qa "$script" 2>"$work/stderr" &
window=$!
start_sender "$program" 120
window_succeeds "$window"
/usr/bin/python3 "$root/tests/e2e/toolbar_stream_check.py" "$work/stderr" "$work/videos"
