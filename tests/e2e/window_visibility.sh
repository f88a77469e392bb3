#!/usr/bin/env bash
# The window's visibility at start, seen from the X server: each case starts the real
# program under its own Xvfb and reads the map state of the window titled "Orvelle".
set -euo pipefail
program=$1
if [ -z "${ORVELLE_UNDER_XVFB:-}" ]; then
  exec env ORVELLE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
export ORVELLE_CONFIG_DIR=$work/config

# Prints the map state once the window exists (IsViewable or IsUnMapped). A hidden-then-shown
# window has a few seconds to be mapped: on a loaded machine the showing can come late.
map_state() {
  for _ in $(seq 1 300); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"Orvelle"/ {print $1; exit}')
    if [ -n "$id" ]; then
      local state
      for _ in $(seq 1 50); do
        state=$(xwininfo -id "$id" | awk '/Map State:/ {print $3}')
        [ "$state" = IsViewable ] && break
        sleep 0.1
      done
      echo "$state"
      return
    fi
    sleep 0.1
  done
  echo "no window"
}

check() {
  local expected=$1; shift
  "$program" "$@" 2>"$work/stderr" &
  local pid=$!
  local state
  state=$(map_state)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$state" != "$expected" ]; then
    echo "FAIL: orvelle $* -> $state, expected $expected"
    cat "$work/stderr"
    exit 1
  fi
  echo "ok: orvelle $* -> $state"
}

check IsViewable
# Any QA text makes the window visible; a long wait keeps it open while it is looked at.
check IsViewable --qa wait:100000 --tray
# With no tray icon to bring it back, --tray must not leave an invisible window.
check IsViewable --tray
