#!/usr/bin/env bash
# SIGINT and SIGTERM finish a running recording: the file is complete and playable, and the
# process still ends by the signal.
set -euo pipefail
helper=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for signal in INT TERM; do
  number=$(kill -l "$signal")
  status=0
  # Its temporary files go into our folder: the signal ends it before it can remove them.
  TMPDIR="$dir" "$helper" "$dir/$signal" "$number" || status=$?
  if [ "$status" -ne $((128 + number)) ]; then
    echo "SIG$signal: exit status $status, wanted $((128 + number))" >&2
    exit 1
  fi
  files=("$dir/$signal"/*.mp4)
  if [ "${#files[@]}" -ne 1 ] || [ ! -f "${files[0]}" ]; then
    echo "SIG$signal: expected one recording, found: ${files[*]}" >&2
    exit 1
  fi
  errors=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "${files[0]}" 2>&1 >"$dir/frames")
  frames=$(cat "$dir/frames")
  if [ -n "$errors" ] || [ "$frames" != 12 ]; then
    echo "SIG$signal: ffprobe says '$errors', $frames frames (wanted 12)" >&2
    exit 1
  fi
done
echo "recordings finished on SIGINT and SIGTERM"
