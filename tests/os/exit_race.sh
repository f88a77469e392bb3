#!/usr/bin/env bash
# Under ThreadSanitizer a race fails its process: with the run's own options (which stop at
# the first report), and without halting, through the exit the program takes.
set -uo pipefail
racy=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

for options in "${TSAN_OPTIONS:-}" "${TSAN_OPTIONS:-} halt_on_error=0"; do
  TSAN_OPTIONS=$options "$racy" 2>"$work/err"
  code=$?
  if [ "$code" -eq 0 ] || ! grep -q "WARNING: ThreadSanitizer: data race" "$work/err"; then
    echo "FAIL: with TSAN_OPTIONS='$options' the race ended with status $code" >&2
    cat "$work/err" >&2
    status=1
  fi
done
exit $status
