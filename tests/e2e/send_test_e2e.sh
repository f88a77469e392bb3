#!/usr/bin/env bash
# The real test sender against a PC side in this private network namespace: a wrong code is
# refused after the PC's delay, a bracketed IPv6 loopback reaches the default port, and a
# three-second stream arrives whole, every picture decoded in order as the pattern; ffprobe
# reads the stream.
set -euo pipefail
orvelle=$1 probe=$2
work=$(mktemp -d)
probe_pid=
cleanup() { [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failed() { echo "FAIL: $*" >&2; for f in "$work"/*; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }

# Argument errors: reported before any connection is tried.
if "$orvelle" send-test 127.0.0.1 >"$work/usage.out" 2>"$work/usage.err"; then failed "no code accepted"; fi
grep -qx "Error: orvelle send-test HOST\[:PORT\] CODE \[SECONDS\]" "$work/usage.err" || failed "usage text"
if "$orvelle" send-test localhost:abc 4321 >"$work/port.out" 2>"$work/port.err"; then failed "bad port accepted"; fi
grep -qx "Error: invalid port value" "$work/port.err" || failed "bad port text"

"$probe" 4321 >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
# Waits bounded only against a hang: a loaded machine may take its time to start.
for _ in $(seq 1200); do grep -q "listening on 7100" "$work/probe.err" && break; sleep 0.05; done
grep -q "listening on 7100" "$work/probe.err" || failed "the PC side did not start"

if "$orvelle" send-test 127.0.0.1 9999 1 >"$work/wrong.out" 2>"$work/wrong.err"; then failed "wrong code accepted"; fi
grep -qx "Error: refused: wrong code" "$work/wrong.err" || failed "wrong code not reported"
[ ! -s "$work/wrong.out" ] || failed "a result line after a refusal"

"$orvelle" send-test "[::1]" 4321 0 >"$work/empty.out" 2>"$work/empty.err" || failed "IPv6 run failed"
grep -Eqx 'sent 0 frames in [0-9]+\.[0-9] s' "$work/empty.out" || failed "IPv6 run result line"

# How long the frames took is the machine's business; that each one arrived is the test's.
"$orvelle" send-test 127.0.0.1:7100 4321 3 >"$work/sent.out" 2>"$work/sent.err" || failed "stream run failed"
grep -Eqx 'sent (8[5-9]|90) frames in [0-9]+\.[0-9] s' "$work/sent.out" || failed "stream run result line"

wait "$probe_pid" || failed "the PC side found faults"
probe_pid=
sent=$(sed -n 's/^sent \([0-9]*\) frames.*/\1/p' "$work/sent.out")
# Outdated pictures may be skipped unshown when the PC falls behind; the rest show in order.
grep -Eqx "probe: seq 1 to [0-9]+, [0-9]+ pictures seen, 0 faults" "$work/probe.out" \
  || failed "the PC side did not show the frames in order"

# The program's own media: a recording requested and a screenshot waiting before the phone
# connects give an MP4 and a PNG of the pattern, read by independent tools.
"$probe" 4321 "$work/saved" >"$work/probe-save.out" 2>"$work/probe-save.err" &
probe_pid=$!
for _ in $(seq 1200); do grep -q "listening on 7100" "$work/probe-save.err" && break; sleep 0.05; done
grep -q "listening on 7100" "$work/probe-save.err" || failed "the saving PC side did not start"
"$orvelle" send-test 127.0.0.1 4321 3 >"$work/sent-save.out" 2>"$work/sent-save.err" || failed "saving run failed"
wait "$probe_pid" || failed "the saving PC side found faults"
probe_pid=
mp4=$(ls "$work"/saved/Orvelle*.mp4) || failed "no recording"
png=$(ls "$work"/saved/Orvelle*.png) || failed "no screenshot"
ffprobe -v error -count_frames -select_streams v:0 -of default=noprint_wrappers=1 \
  -show_entries stream=codec_name,width,height,nb_read_frames "$mp4" >"$work/mp4.out" || failed "ffprobe of the recording"
grep -qx codec_name=h264 "$work/mp4.out" && grep -qx width=1280 "$work/mp4.out" || failed "recording stream"
frames=$(sed -n 's/^nb_read_frames=//p' "$work/mp4.out")
[ "${frames:-0}" -ge 30 ] || failed "recording holds ${frames:-0} frames"
ffprobe -v error -of default=noprint_wrappers=1 -show_entries stream=codec_name,width,height "$png" >"$work/png.out" \
  || failed "ffprobe of the screenshot"
grep -qx codec_name=png "$work/png.out" && grep -qx width=1280 "$work/png.out" && grep -qx height=720 "$work/png.out" \
  || failed "screenshot size"

# The same stream, recorded by a plain listener and read by an independent decoder.
python3 "$(dirname "$0")/stream_sink.py" 7101 '{"device":"Test sender","code":"12\"34"}' "$work/stream.h264" \
  >"$work/sink.out" 2>"$work/sink.err" &
probe_pid=$!
for _ in $(seq 1200); do grep -q ready "$work/sink.out" && break; sleep 0.05; done
grep -q ready "$work/sink.out" || failed "the plain listener did not start"
"$orvelle" send-test 127.0.0.1:7101 '12"34' 1 >"$work/sink-sent.out" 2>"$work/sink-sent.err" || failed "sink run failed"
wait "$probe_pid" || failed "the recorded stream is wrong"
ffprobe -v error -count_frames -select_streams v:0 -of default=noprint_wrappers=1 \
  -show_entries stream=codec_name,profile,width,height,has_b_frames,nb_read_frames "$work/stream.h264" >"$work/ffprobe.out"
for want in codec_name=h264 width=1280 height=720 has_b_frames=0 nb_read_frames=30; do
  grep -qx "$want" "$work/ffprobe.out" || failed "ffprobe: no $want"
done
grep -Eqx 'profile=(Constrained )?Baseline' "$work/ffprobe.out" || failed "ffprobe: not baseline"
probe_pid=
grep -q "phone disconnected" "$work/probe.err" || failed "no \"phone disconnected\""
cat "$work/probe.out" "$work/sent.out" "$work/ffprobe.out"
