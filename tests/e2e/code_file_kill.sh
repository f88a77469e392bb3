#!/usr/bin/env bash
# A run killed while it writes a new connection code leaves code.txt holding a valid code,
# the old one or the new one, never an empty or partial file.
set -euo pipefail
helper=$1
export ORVELLE_CONFIG_DIR=$(mktemp -d)
trap 'rm -rf "$ORVELLE_CONFIG_DIR"' EXIT
# The first run writes at least once, however slowly the helper starts.
"$helper" &
pid=$!
for _ in $(seq 1 200); do [ -e "$ORVELLE_CONFIG_DIR/code.txt" ] && break; sleep 0.05; done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
for round in $(seq 1 60); do
  "$helper" &
  pid=$!
  sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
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
echo "code.txt stayed valid through 60 kills"
