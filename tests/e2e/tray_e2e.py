#!/usr/bin/python3
"""Orvelle waiting in the tray, seen by a test notification area on a private session bus.

Run as: netns-run dbus-run-session -- xvfb-run -a tray_e2e.py ORVELLE. With a watcher on the
bus, --tray starts hidden; the icon's click shows the window; "Quit Orvelle" ends the program."""
import os
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import check, failures, pump  # noqa: E402

program = sys.argv[1]
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()


def map_state():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in tree.splitlines() if '"Orvelle"' in line]
    if not ids:
        return "no window"
    info = subprocess.run(["xwininfo", "-id", ids[0]], capture_output=True, text=True).stdout
    return next((line.split()[-1] for line in info.splitlines() if "Map State:" in line), "unknown")


registered = []


class Watcher(dbus.service.Object):
    @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s")
    def RegisterStatusNotifierItem(self, service):
        registered.append(str(service))


name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
Watcher(bus, "/StatusNotifierWatcher")

work = tempfile.mkdtemp()
env = dict(os.environ, ORVELLE_CONFIG_DIR=os.path.join(work, "config"), ORVELLE_QA_LATEST="0.2.0",
           ORVELLE_NAME="Test PC")
proc = subprocess.Popen([program, "--tray"], env=env, stderr=open(os.path.join(work, "stderr"), "w"))
try:
    check(pump(lambda: registered, 30), "the icon registers with the notification area")
    check(pump(lambda: map_state() == "IsUnMapped", 10), "--tray with a tray: the window starts hidden")
    service = registered[0] if registered else ""
    item = bus.get_object(service, "/StatusNotifierItem")
    props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
    check(props.Get("org.kde.StatusNotifierItem", "ToolTip")[2] == "Orvelle", "the tooltip is the product name")
    menu = dbus.Interface(bus.get_object(service, "/MenuBar"), "com.canonical.dbusmenu")

    def labels():
        _, (_, _, children) = menu.GetLayout(0, -1, [])
        return [str(child[1].get("label", child[1].get("type", ""))) for child in children]

    check(pump(lambda: labels()[0] == "Waiting for your iPhone", 10), f"the state line: {labels()}")
    dbus.Interface(item, "org.kde.StatusNotifierItem").Activate(0, 0)
    check(pump(lambda: map_state() == "IsViewable", 10), "a click on the icon shows the window")
    menu.Event(6, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        pass
    check(proc.returncode == 0, f"\"Quit Orvelle\" ends the program (status {proc.returncode})")
finally:
    if proc.poll() is None:
        proc.kill()
    print(open(os.path.join(work, "stderr")).read()[-2000:], file=sys.stderr)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
