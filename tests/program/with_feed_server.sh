#!/usr/bin/env bash
# Runs a test program with the loopback feed server of feed_server.py: its https address is in
# ORVELLE_TEST_FEED (with a certificate made here, which curl trusts through CURL_CA_BUNDLE),
# the same answers over plain http in ORVELLE_TEST_PLAIN_FEED.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
python3 "$here/feed_server.py" "$work/port" "$work/cert.pem" "$work/key.pem" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
if [ ! -s "$work/port" ]; then echo "FAIL: the feed server did not start"; exit 1; fi
read -r secure_port plain_port <"$work/port"
# A proxy from the environment must not see (or forward) the loopback requests.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
export no_proxy="*" NO_PROXY="*"
unset ORVELLE_QA_LATEST
CURL_CA_BUNDLE="$work/cert.pem" ORVELLE_TEST_FEED="https://127.0.0.1:$secure_port" \
  ORVELLE_TEST_PLAIN_FEED="http://127.0.0.1:$plain_port" "$@"
