#!/usr/bin/env bash
# orvelle.exe's own window on Wine's desktop under Xvfb, driven by QA scripts; screenshots
# are checked by the same pixel probes as the Linux window's.
set -euo pipefail
program=$1 root=$2 prefix=$3
# Room for the window at 200 %: it opens no larger than the screen.
export ORVELLE_XVFB_SCREEN=1920x1440
source "$root/tests/support/window_e2e.sh"

# run_qa NAME SCRIPT [PREFIX]
run_qa() {
  local name=$1 script=$2 in_prefix=${3:-$prefix} status=0
  mkdir -p "$work/$name/config"
  (cd "$work/$name" && ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX="$in_prefix" \
    ORVELLE_CONFIG_DIR="Z:$work/$name/config" \
    timeout 180 "$root/scripts/wine-exec" "$program" --qa "$script" 2>stderr) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $name exited with $status"
    cat "$work/$name/stderr"
    exit 1
  fi
}

run_qa theme "shot:dark.png; theme:light; shot:light.png"
probe "$work/theme/dark.png" size 900 640
probe "$work/theme/dark.png" background 0d0f12
probe "$work/theme/light.png" background f4f5f7
# The settings went through the Windows file layer into the configuration folder.
grep -q '"keep_in_tray"' "$work/theme/config/settings.json" || { echo "FAIL: no settings saved"; exit 1; }

run_qa phone "dialog:off; fake; shot:p0.png; turn:1; shot:p1.png; fake:landscape; turn:0; shot:l0.png"
probe "$work/phone/p0.png" phone 592 1280 0
probe "$work/phone/p1.png" phone 592 1280 1
probe "$work/phone/l0.png" phone 1280 592 0

# At 150 % and 200 % (LogPixels), in a prefix of its own: the other desktop tests keep 100 %.
# The window is 900 x 640 points in 1350 x 960 and 1800 x 1280 pixels, drawn as at 100 %.
scaled="$prefix-scaled"
for dpi in 144 192; do
  ORVELLE_WINEPREFIX="$scaled" "$root/scripts/wine-exec" \
    reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  scale=$(/usr/bin/python3 -c "print($dpi / 96)")
  run_qa "dpi$dpi" "shot:dark.png; dialog:off; fake; shot:p0.png" "$scaled"
  probe "$work/dpi$dpi/dark.png" scaled "$work/theme/dark.png" "$scale" 62,28,104,44
  probe "$work/dpi$dpi/p0.png" phone 592 1280 0
done
echo "window QA under Wine: passed"
