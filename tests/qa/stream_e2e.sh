#!/usr/bin/env bash
# End to end: the window listens in a private network namespace under Xvfb, the test sender
# streams its pattern, and a QA screenshot shows the picture. Skipped (77) while the test
# sender is not built.
set -euo pipefail
program=$1
root=$2
usage=$("$program" send-test 2>&1 || true)
if [[ $usage == *"not built yet"* ]]; then
  echo "skip: the test sender is not built"
  exit 77
fi
if [ -z "${ORVELLE_IN_NETNS:-}" ]; then exec "$root/scripts/netns-run" "$0" "$@"; fi
if [ -z "${ORVELLE_UNDER_XVFB:-}" ]; then
  exec env ORVELLE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work=$(mktemp -d)
sender=
cleanup() {
  if [ -n "$sender" ]; then kill "$sender" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export ORVELLE_CONFIG_DIR=$work/config
mkdir -p "$ORVELLE_CONFIG_DIR"
printf '{"firewall_explained": true}' >"$ORVELLE_CONFIG_DIR/settings.json"

cd "$work"
# 300 frames at the 60 frames-per-second cap: about five seconds of streaming before the shot.
"$program" --qa "wait:300; shot:stream.png" 2>"$work/stderr" &
window=$!
for _ in $(seq 1 200); do
  grep -q "listening on 7100" "$work/stderr" && break
  sleep 0.05
done
grep -q "listening on 7100" "$work/stderr" || { echo "FAIL: not listening"; cat "$work/stderr"; exit 1; }
code=$(cat "$ORVELLE_CONFIG_DIR/code.txt")
"$program" send-test 127.0.0.1 "$code" 60 >"$work/sent" 2>"$work/sender-stderr" &
sender=$!
status=0
wait "$window" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: window exited with $status"; cat "$work/stderr"; exit 1; }
grep -q "^qa: shot stream.png" "$work/stderr" || { echo "FAIL: no shot"; cat "$work/stderr"; exit 1; }

# The 1280 x 720 pattern fitted into 900 x 640: black bands above and below, the picture
# between them, with its diagonal ramp (many different colours).
/usr/bin/python3 - "$work/stream.png" <<'PY'
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
w, h = img.size
assert (w, h) == (900, 640), img.size
for y in (5, h - 6):
    assert img.getpixel((w // 2, y)) == (0, 0, 0), ("margin", y, img.getpixel((w // 2, y)))
colours = {img.getpixel((x, y)) for x in range(20, w - 20, 7) for y in range(100, h - 100, 7)}
assert len(colours) > 50, ("too few colours in the picture", len(colours))
assert (0, 0, 0) not in colours, "black inside the picture"
print("ok: the test pattern is shown")
PY
cleanup
