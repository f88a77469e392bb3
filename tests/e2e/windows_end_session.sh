#!/usr/bin/env bash
# On Wine: orvelle.exe records the Linux test sender's stream, and the session ends
# (wineboot --end-session sends every window WM_QUERYENDSESSION and WM_ENDSESSION, as a
# log-off does). The recording must be finished by then: ffprobe reads it whole.
set -euo pipefail
program=$1 root=$2 prefix=$3
source "$root/tests/support/window_e2e.sh"
sender_program=$(linux_sender "$root")

mkdir -p "$work/videos"
printf '{"firewall_explained": true, "save_dir": "Z:%s"}' "$work/videos" >"$work/config/settings.json"

cd "$work"
start_wine_window "rec:on; wait:1000000"
start_sender "$sender_program" 120
for _ in $(seq 1 900); do
  [ -n "$(find "$work/videos" -name '*.mp4' -size +20k)" ] && break
  sleep 0.1
done
[ -n "$(find "$work/videos" -name '*.mp4' -size +20k)" ] || { echo "FAIL: no recording"; cat "$work/stderr"; exit 1; }
WINEPREFIX="$prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --end-session >/dev/null 2>&1 || true
status=0
wait "$window" || status=$?
files=("$work/videos"/*.mp4)
[ "${#files[@]}" -eq 1 ] || { echo "FAIL: expected one recording: ${files[*]}"; exit 1; }
errors=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
         "${files[0]}" 2>&1 >"$work/frames") || true
frames=$(cat "$work/frames")
if [ -n "$errors" ] || ! [ "${frames:-0}" -gt 0 ] 2>/dev/null; then
  echo "FAIL: ffprobe says '$errors', ${frames:-no} pictures"; cat "$work/stderr"; exit 1
fi
grep -q "desktop session ended" "$work/stderr" || { echo "FAIL: the end of the session was not seen"; exit 1; }
echo "the end of the session finished a recording of $frames pictures"
