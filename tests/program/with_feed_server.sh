#!/usr/bin/env bash
# Runs a test program with the loopback feed server of feed_server.py; its address is in
# ORVELLE_TEST_FEED.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
python3 "$here/feed_server.py" "$work/port" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
if [ ! -s "$work/port" ]; then echo "FAIL: the feed server did not start"; exit 1; fi
# A proxy from the environment must not see (or forward) the loopback requests.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
export no_proxy="*" NO_PROXY="*"
unset ORVELLE_QA_LATEST
ORVELLE_TEST_FEED="http://127.0.0.1:$(cat "$work/port")" "$@"
