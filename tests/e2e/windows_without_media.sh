#!/usr/bin/env bash
# On Wine with Media Foundation and the WLAN API disabled (WINEDLLOVERRIDES "mfplat=" and
# "wlanapi="), as on the N and KN editions of Windows without the Media Feature Pack and on
# Windows Server without its WLAN service: orvelle.exe, which imports neither, starts; the
# icon export works; the waiting screen shows (its Wi-Fi line without a network's name); and
# a phone's stream ends with the failure the program reports when no decoder can be made.
set -euo pipefail
program=$1
root=$2
prefix=$3
source "$root/tests/support/window_e2e.sh"
sender_program=$(linux_sender "$root")

sender=
fail() {
  echo "FAIL: $1"
  [ -n "${2:-}" ] && cat "$2"
  exit 1
}
export WINEDLLOVERRIDES="mscoree,mshtml=;mfplat=;wlanapi="
export ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX="$prefix"

# The icon export.
status=0
(cd "$work" && "$root/scripts/wine-exec" "$program" --make-icons icons >icons.out 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the icon export exited with $status" "$work/icons.out"
grep -q "icons in icons" "$work/icons.out" || fail "no result line" "$work/icons.out"
for file in orvelle.ico orvelle-16.png orvelle-256.png ios-1024.png; do
  [ -s "$work/icons/$file" ] || fail "no icons/$file"
done

# The waiting screen, and a phone whose stream cannot be decoded.
mkdir -p "$work/config"
printf '{"firewall_explained": true}' >"$work/config/settings.json"
cd "$work"
ORVELLE_CONFIG_DIR="Z:$work/config" "$root/scripts/wine-exec" "$program" --qa "wait:30; shot:waiting.png; wait:600" \
  2>"$work/stderr" &
window=$!
wait_for_line "$work/stderr" "listening on 7100" || exit 1
wait_for_line "$work/stderr" "qa: shot waiting.png" || exit 1
"$sender_program" send-test 127.0.0.1 "$(cat "$work/config/code.txt")" 20 >"$work/sent" 2>"$work/sender-stderr" &
sender=$!
background+=("$sender")
wait_for_line "$work/stderr" "Media Foundation is not installed" 60 || fail "the stream did not end on the missing decoder" "$work/stderr"
status=0
wait "$window" || status=$?
[ "$status" -eq 0 ] || fail "the window exited with $status" "$work/stderr"
if grep -E "Unhandled (page fault|exception)" "$work/stderr"; then fail "Wine saw a crash" "$work/stderr"; fi
grep -q "showing Test sender" "$work/stderr" || fail "the phone was never accepted" "$work/stderr"
# The sender was cut off: it never sent its 20 seconds.
wait "$sender" 2>/dev/null || true
sender=
if grep -q "^sent 600 frames" "$work/sent"; then fail "the stream went on without a decoder" "$work/stderr"; fi
probe "$work/waiting.png" size 900 640
probe "$work/waiting.png" background 0d0f12
echo "without Media Foundation and the WLAN API: started, icons exported, waiting screen shown, stream refused"
