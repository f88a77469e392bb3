#!/usr/bin/env bash
# The real test sender against a PC side in this private network namespace: a wrong code is
# refused after the PC's delay, a bracketed IPv6 loopback reaches the default port, and a
# three-second stream arrives as decoded pictures of the pattern.
set -euo pipefail
orvelle=$1 probe=$2
work=$(mktemp -d)
probe_pid=
cleanup() { [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failed() { echo "FAIL: $*" >&2; for f in "$work"/*; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }

"$probe" 4321 >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
for _ in $(seq 200); do grep -q "listening on 7100" "$work/probe.err" && break; sleep 0.05; done
grep -q "listening on 7100" "$work/probe.err" || failed "the PC side did not start"

start=$(date +%s%N)
if "$orvelle" send-test 127.0.0.1 9999 1 >"$work/wrong.out" 2>"$work/wrong.err"; then failed "wrong code accepted"; fi
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
grep -qx "Error: refused: wrong code" "$work/wrong.err" || failed "wrong code not reported"
[ "$elapsed_ms" -ge 900 ] || failed "wrong code answered after ${elapsed_ms} ms"
[ ! -s "$work/wrong.out" ] || failed "a result line after a refusal"

"$orvelle" send-test "[::1]" 4321 0 >"$work/empty.out" 2>"$work/empty.err" || failed "IPv6 run failed"
grep -Eqx 'sent 0 frames in 0\.[0-9] s' "$work/empty.out" || failed "IPv6 run result line"

"$orvelle" send-test 127.0.0.1:7100 4321 3 >"$work/sent.out" 2>"$work/sent.err" || failed "stream run failed"
grep -Eqx 'sent (8[5-9]|90) frames in [34]\.[0-9] s' "$work/sent.out" || failed "stream run result line"

wait "$probe_pid" || failed "the PC side found faults"
probe_pid=
grep -q "phone disconnected" "$work/probe.err" || failed "no \"phone disconnected\""
cat "$work/probe.out" "$work/sent.out"
