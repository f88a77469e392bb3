#!/usr/bin/env bash
# The desktop preference read from a stand-in portal on a private session bus.
set -euo pipefail
probe=$1
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# No bus at all: no preference.
out=$(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work" "$probe")
[ "$out" = none ] || { echo "FAIL: without a bus: $out"; exit 1; }

address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/pid" --address="unix:path=$work/bus")
pids+=("$(cat "$work/pid")")
export DBUS_SESSION_BUS_ADDRESS=$address

# A bus without a portal: no preference.
out=$("$probe")
[ "$out" = none ] || { echo "FAIL: without a portal: $out"; exit 1; }

portal() {  # scheme, nesting depth
  /usr/bin/python3 - "$1" "$2" <<'PY' &
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
scheme, depth = int(sys.argv[1]), int(sys.argv[2])
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
class Settings(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise dbus.exceptions.DBusException("org.freedesktop.portal.Error.NotFound")
        # depth 2: the value in a variant in the reply's variant, as older portals answer
        return dbus.UInt32(scheme, variant_level=depth)
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Settings(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
PY
  pids+=($!)
  for _ in $(seq 50); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
      org.freedesktop.portal.Desktop 2>/dev/null | grep -q true && return
    sleep 0.1
  done
  echo "FAIL: stand-in portal did not start"; exit 1
}

for case in "1 1 dark" "2 1 light" "0 1 none" "2 2 light" "1 2 dark"; do
  read -r scheme depth expected <<<"$case"
  portal "$scheme" "$depth"
  out=$("$probe")
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'
  [ "$out" = "$expected" ] || { echo "FAIL: scheme $scheme (depth $depth): $out, expected $expected"; exit 1; }
  echo "ok: scheme $scheme (depth $depth) -> $out"
  for _ in $(seq 50); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
      org.freedesktop.portal.Desktop 2>/dev/null | grep -q false && break
    sleep 0.1
  done
done
