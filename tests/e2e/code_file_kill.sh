#!/usr/bin/env bash
# A run killed while it writes a new connection code leaves code.txt holding a valid code,
# the old one or the new one, never an empty or partial file.
set -euo pipefail
helper=$1
export ORVELLE_CONFIG_DIR=$(mktemp -d)
trap 'rm -rf "$ORVELLE_CONFIG_DIR"' EXIT
for round in $(seq 1 150); do
  "$helper" &
  pid=$!
  sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  [ -e "$ORVELLE_CONFIG_DIR/code.txt" ] || continue
  code=$(cat "$ORVELLE_CONFIG_DIR/code.txt")
  if ! [[ $code =~ ^[0-9]{4}$ ]]; then
    echo "round $round: code.txt holds '$code'" >&2
    exit 1
  fi
done
[ -e "$ORVELLE_CONFIG_DIR/code.txt" ] || { echo "no code was ever written" >&2; exit 1; }
echo "code.txt stayed valid through 150 kills"
