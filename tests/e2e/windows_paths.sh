#!/usr/bin/env bash
# Paths outside the ANSI code page on Wine: the icon export into "café-日" (the folder comes
# as UTF-8 through the command line and must not become "cafÃ©-æ\x97¥"), and the window with
# its configuration folder and a QA screenshot under such names. Wine takes the command line
# in the host's locale, so the script runs in a UTF-8 one.
set -euo pipefail
program=$1
root=$2
prefix=$3
source "$root/tests/support/window_e2e.sh"
rmdir "$work/config"  # the only folders here are the ones the program makes

fail() {
  echo "FAIL: $1"
  [ -n "${2:-}" ] && cat "$2"
  ls -la "$work"
  exit 1
}
export LC_ALL=C.UTF-8
export ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX="$prefix"
folder=$'caf\xc3\xa9-\xe6\x97\xa5'

status=0
(cd "$work" && "$root/scripts/wine-exec" "$program" --make-icons "$folder" >icons.out 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the icon export exited with $status" "$work/icons.out"
grep -qF "icons in $folder" "$work/icons.out" || fail "no result line naming $folder" "$work/icons.out"
for file in orvelle.ico orvelle-16.png orvelle-256.png ios-1024.png; do
  [ -s "$work/$folder/$file" ] || fail "no $folder/$file"
done
[ "$(find "$work" -mindepth 1 -maxdepth 1 -type d | wc -l)" -eq 1 ] || fail "other folders were made"

# The configuration folder and the screenshot.
mkdir -p "$work/$folder/config"
printf '{"firewall_explained": true}' >"$work/$folder/config/settings.json"
(cd "$work" && ORVELLE_CONFIG_DIR="Z:$work/$folder/config" \
  timeout 180 "$root/scripts/wine-exec" "$program" --qa "wait:10; shot:$folder/$folder.png" 2>stderr) || status=$?
[ "$status" -eq 0 ] || fail "the window exited with $status" "$work/stderr"
[ -s "$work/$folder/$folder.png" ] || fail "no screenshot $folder/$folder.png" "$work/stderr"
[ -s "$work/$folder/config/code.txt" ] || fail "no code.txt in the configuration folder" "$work/stderr"
grep -q '"keep_in_tray"' "$work/$folder/config/settings.json" || fail "the settings were not saved there" "$work/stderr"
echo "icons, settings and a screenshot under $folder"
