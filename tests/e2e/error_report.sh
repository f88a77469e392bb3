#!/usr/bin/env bash
# A window-shell failure (no display) reaches the entry point as "Error: ..." and status 1.
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ORVELLE_CONFIG_DIR=$work env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>"$work/stderr" >"$work/stdout"
status=$?
if [ "$status" -ne 1 ]; then echo "FAIL: exit status $status"; cat "$work/stderr"; exit 1; fi
if ! head -c 7 "$work/stderr" | grep -qx 'Error: '; then echo "FAIL: report:"; cat "$work/stderr"; exit 1; fi
if [ -s "$work/stdout" ]; then echo "FAIL: unexpected output"; exit 1; fi
echo "ok: $(head -1 "$work/stderr")"
