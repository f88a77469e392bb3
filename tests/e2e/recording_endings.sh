#!/usr/bin/env bash
# The ways a desktop ends the program, each while it records the test sender's stream: a
# closed terminal (SIGHUP), the X server going away, and a videos folder on a disk that fills
# up. Each run leaves one recording that ffprobe reads whole, with its pictures counted. And a
# videos folder deleted under the recording: the program lets go of the deleted file.
# Runs in a private network namespace (the program listens on 7100) and, for the full disk, a
# private mount namespace holding a small tmpfs.
set -euo pipefail
source "$(dirname "$0")/../support/wait_for_line.sh"
program=$1
root=$2
if [ -z "${ORVELLE_IN_NETNS:-}" ]; then exec "$root/scripts/netns-run" "$0" "$@"; fi
if [ -z "${ORVELLE_PRIVATE_MOUNTS:-}" ]; then
  exec env ORVELLE_PRIVATE_MOUNTS=1 unshare --mount --propagation private -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  umount "$work/full" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own, so that one case can end it. -noreset: the windows come one after
# another, and a server that resets as the last one leaves can leave the next one's connection
# unanswered.
start_display() {
  local fifo=$work/displayfd
  rm -f "$fifo" && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>"$work/xvfb.log" &
  xvfb=$!
  pids+=("$xvfb")
  read -r number <"$fifo"
  export DISPLAY=:$number
}

# Starts the window recording into $1, and the sender; waits until the file holds pictures.
start_recording() {
  local videos=$1 case=$2
  export ORVELLE_CONFIG_DIR=$work/$case/config
  mkdir -p "$ORVELLE_CONFIG_DIR" "$videos"
  printf '{"firewall_explained": true, "save_dir": "%s"}' "$videos" >"$ORVELLE_CONFIG_DIR/settings.json"
  "$program" --qa "rec:on; wait:1000000" 2>"$work/$case/stderr" &
  window=$!
  pids+=("$window")
  if ! wait_for_line "$work/$case/stderr" "listening on 7100"; then
    # Where it stands, for the log: each thread's kernel wait and stack.
    for task in /proc/"$window"/task/*; do echo "$task: $(cat "$task/wchan" 2>/dev/null)"; done
    gdb -p "$window" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E '^(Thread|#)' | head -80 || true
    exit 1
  fi
  "$program" send-test 127.0.0.1 "$(cat "$ORVELLE_CONFIG_DIR/code.txt")" 120 >/dev/null 2>"$work/$case/sender" &
  sender=$!
  pids+=("$sender")
  for _ in $(seq 1 600); do
    file=$(find "$videos" -name '*.mp4' -size +20k | head -n 1)
    [ -n "$file" ] && return 0
    sleep 0.1
  done
  echo "$case: no recording started"; cat "$work/$case/stderr"; exit 1
}

# One finished recording in $1 that ffprobe reads without an error; prints its picture count.
check_recording() {
  local videos=$1 case=$2
  local files=("$videos"/*.mp4)
  if [ "${#files[@]}" -ne 1 ] || [ ! -f "${files[0]}" ]; then
    echo "$case: expected one recording, found: ${files[*]}"; exit 1
  fi
  local errors frames
  errors=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
           "${files[0]}" 2>&1 >"$work/$case/frames") || true
  frames=$(cat "$work/$case/frames")
  if [ -n "$errors" ] || ! [ "${frames:-0}" -gt 0 ] 2>/dev/null; then
    echo "$case: ffprobe says '$errors', ${frames:-no} pictures"; cat "$work/$case/stderr"; exit 1
  fi
  echo "$case: $frames pictures"
}

stop_sender() { kill "$sender" 2>/dev/null || true; wait "$sender" 2>/dev/null || true; }

start_display

# The terminal closes.
mkdir -p "$work/hangup"
start_recording "$work/hangup/videos" hangup
kill -HUP "$window"
wait "$window" || true
stop_sender
check_recording "$work/hangup/videos" hangup

# The disk fills up: the recording ends there and the file still plays.
mkdir -p "$work/full" "$work/disk"
mount -t tmpfs -o size=160k tmpfs "$work/full"
start_recording "$work/full/videos" disk
# Finished without an exit: the index goes into the room kept for it once the disk is full.
for _ in $(seq 1 900); do
  file=$(find "$work/full/videos" -name '*.mp4' | head -n 1)
  ffprobe -v error "$file" >/dev/null 2>&1 && break
  sleep 0.1
done
[ "$(df --output=avail -B1 "$work/full" | tail -n 1)" -lt 65536 ] || { echo "disk: finished before the disk was full"; exit 1; }
check_recording "$work/full/videos" disk
kill -TERM "$window"
wait "$window" || true
stop_sender
check_recording "$work/full/videos" disk
umount "$work/full"

# The videos folder is deleted: the recording ends by itself and its file is closed, while the
# program and the stream go on; nothing makes the folder again.
mkdir -p "$work/deleted"
start_recording "$work/deleted/videos" deleted
rm -rf "$work/deleted/videos"
closed=
for _ in $(seq 1 600); do
  if ! ls -l "/proc/$window/fd" 2>/dev/null | grep -q '\.mp4'; then closed=1; break; fi
  sleep 0.1
done
[ -n "$closed" ] || { echo "deleted: the deleted recording is still open"; ls -l "/proc/$window/fd"; exit 1; }
kill -0 "$window" || { echo "deleted: the program ended"; cat "$work/deleted/stderr"; exit 1; }
kill -0 "$sender" || { echo "deleted: the stream ended"; cat "$work/deleted/sender"; exit 1; }
[ ! -e "$work/deleted/videos" ] || { echo "deleted: the folder was made again"; exit 1; }
kill -TERM "$window"
wait "$window" || true
stop_sender
echo "deleted: the recording ended and its file was closed"

# The X server goes away under the window.
mkdir -p "$work/display"
start_recording "$work/display/videos" display
kill -TERM "$xvfb"
wait "$xvfb" 2>/dev/null || true
status=0
wait "$window" || status=$?
stop_sender
check_recording "$work/display/videos" display
grep -q "desktop session ended" "$work/display/stderr" || { echo "display: no log of the end"; cat "$work/display/stderr"; exit 1; }
[ "$status" -eq 1 ] || { echo "display: exit status $status, wanted 1"; exit 1; }
echo "recordings finished on SIGHUP, a full disk and the display's end; a deleted folder ends one"
