#!/usr/bin/env bash
# QA scripts against the real window, in a private network namespace under Xvfb. Each run
# has its own configuration folder; screenshots are checked by pixel probes (probe.py).
set -euo pipefail
program=$1
root=$2
source "$root/tests/support/window_e2e.sh"

# A browser that only records what it was asked to open.
cat >"$work/browser" <<'SH'
#!/bin/sh
echo "$@" >>"$(dirname "$0")/opened"
SH
chmod +x "$work/browser"

# run_qa NAME SETTINGS_JSON SCRIPT: runs in $work/NAME, stderr in $work/NAME/stderr.
run_qa() {
  local name=$1 settings=$2 script=$3
  mkdir -p "$work/$name/config"
  if [ -n "$settings" ]; then printf '%s' "$settings" >"$work/$name/config/settings.json"; fi
  local status=0
  (cd "$work/$name" && ORVELLE_CONFIG_DIR="$work/$name/config" ORVELLE_QA_LATEST=0.2.0 BROWSER="$work/browser" \
    timeout 120 "$program" --qa "$script" 2>stderr) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $name exited with $status"
    cat "$work/$name/stderr"
    exit 1
  fi
}

# The window's own background in both themes, with something drawn on it.
run_qa theme "" "shot:shots/dark.png; theme:light; shot:shots/light.png"
probe "$work/theme/shots/dark.png" size 900 640
probe "$work/theme/shots/dark.png" background 0d0f12
probe "$work/theme/shots/light.png" background f4f5f7

# The fake phone's bands, turned by each rotation, portrait and landscape.
run_qa phone "" "dialog:off; fake; shot:p0.png; turn:1; shot:p1.png; turn:2; shot:p2.png; turn:3; shot:p3.png;
  turn:0; fake:landscape; shot:l0.png; turn:1; shot:l1.png; turn:7; shot:l7.png; fake:off; shot:off.png"
for r in 0 1 2 3; do probe "$work/phone/p$r.png" phone 592 1280 "$r"; done
probe "$work/phone/l0.png" phone 1280 592 0
probe "$work/phone/l1.png" phone 1280 592 1
probe "$work/phone/l7.png" phone 1280 592 3  # an out-of-range rotation turns by its low two bits
probe "$work/phone/off.png" background 0d0f12

# Full screen: F11 only while the phone is shown, Escape leaves, losing the phone leaves.
run_qa full "" "dialog:off; key:F11; wait:5; shot:nophone.png; fake; key:F11; wait:10; shot:full.png;
  key:Escape; wait:10; shot:back.png; key:F11; wait:10; shot:full2.png; fake:off; wait:10; shot:lost.png;
  fake; screen:settings; key:F11; wait:10; shot:settings.png"
probe "$work/full/nophone.png" size 900 640
probe "$work/full/full.png" size 1280 1024
probe "$work/full/full.png" phone 592 1280 0
probe "$work/full/back.png" size 900 640
probe "$work/full/full2.png" size 1280 1024
probe "$work/full/lost.png" size 900 640
probe "$work/full/settings.png" size 900 640

# Inner size, the minimum the shell keeps, and a size without a comma.
run_qa size "" "size:800,abc; shot:a.png; size:300,200; wait:5; shot:b.png; size:800; shot:c.png"
probe "$work/size/a.png" size 800 640
probe "$work/size/b.png" size 560 420
probe "$work/size/c.png" size 560 420

# The echo lines of a script file with Windows line ends, and an unreadable script file.
mkdir -p "$work/echo"
printf 'fake\r\n# comment\r\n\r\nbogus;key:Shift+S\r\nshot:x.xyz\r\n' >"$work/echo/script.txt"
run_qa echo "" "@$work/echo/script.txt"
grep '^qa: ' "$work/echo/stderr" >"$work/echo/lines"
cat >"$work/echo/expected" <<'TXT'
qa: fake
qa: bogus
qa: unknown command bogus
qa: key:Shift+S
qa: unknown key Shift+S
qa: shot:x.xyz
qa: screenshot failed: no image format for the extension ".xyz"
TXT
if ! diff -u "$work/echo/expected" "$work/echo/lines"; then echo "FAIL: echo lines"; exit 1; fi
run_qa missing "" "@$work/no-such-script.txt"
grep -q "^qa: cannot read $work/no-such-script.txt: " "$work/missing/stderr" || { echo "FAIL: missing script"; cat "$work/missing/stderr"; exit 1; }
echo "ok: echo lines"

# Once the firewall was explained the window listens at start (here inside the namespace).
run_qa listen '{"firewall_explained": true}' "wait:20"
grep -q "listening on 7100" "$work/listen/stderr" || { echo "FAIL: not listening"; cat "$work/listen/stderr"; exit 1; }
echo "ok: listening"

# The toolkit never leaves its settings file in the working folder.
if [ -n "$(find "$work" -name imgui.ini)" ]; then echo "FAIL: imgui.ini written"; exit 1; fi
echo "ok: no imgui.ini"
