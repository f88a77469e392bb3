#!/usr/bin/python3
"""The tray icon on a private session bus, seen by a test watcher and host.

Run under dbus-run-session. Plays the notification area: owns the watcher name, takes the
item's registration, reads its properties and menu over the bus and clicks it."""
import os
import subprocess
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import check, failures, pump  # noqa: E402

driver = sys.argv[1]
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()


# Without a watcher the icon cannot be made.
lonely = subprocess.run([driver], input="", capture_output=True, text=True, timeout=20)
check(lonely.returncode == 1 and lonely.stdout.startswith("error tray: "), "no watcher: creation fails")

registered = []


class Watcher(dbus.service.Object):
    @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        registered.append((service, sender))


name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
Watcher(bus, "/StatusNotifierWatcher")

proc = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
lines = []


def read_line():
    line = proc.stdout.readline().strip()
    lines.append(line)
    return line


def command(text):
    proc.stdin.write(text + "\n")
    proc.stdin.flush()
    return read_line()


check(pump(lambda: registered), "the item registers with the watcher")
check(read_line() == "ready", "the driver is ready")
service = registered[0][0]
item = bus.get_object(service, "/StatusNotifierItem")
props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
get = lambda prop: props.Get("org.kde.StatusNotifierItem", prop)
check(get("ToolTip")[2] == "Orvelle", "tooltip Orvelle")
check(get("Category") == "ApplicationStatus" and get("Status") == "Active", "category and status")
pixmaps = get("IconPixmap")
check(len(pixmaps) == 1 and pixmaps[0][0] == 16 and bytes(pixmaps[0][2][:4]) == b"\xff\x10\x20\x30",
      "icon as ARGB32 in network order")
menu_path = get("Menu")
menu = dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")


def layout():
    revision, (root_id, root_props, children) = menu.GetLayout(0, -1, [])
    items = []
    for child in children:
        child_id, child_props, _ = child
        items.append((int(child_id), str(child_props.get("label", child_props.get("type", ""))),
                      bool(child_props.get("enabled", True))))
    return int(revision), items


revision, items = layout()
check([i[1] for i in items] == ["Waiting for your iPhone", "separator", "Open Orvelle", "Disconnect",
                                "separator", "Quit Orvelle"], "menu texts in order")
check([i[2] for i in items] == [False, True, True, False, True, True], "state line and disconnect disabled")

menu.Event(3, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
check(read_line() == "menu 2", "clicking open reports item 2")
menu.Event(4, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
menu.Event(1, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
dbus.Interface(item, "org.kde.StatusNotifierItem").Activate(0, 0)
check(read_line() == "activate", "disabled items do nothing; a left click activates")
menu.EventGroup([(6, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))])
check(read_line() == "menu 5", "an event group clicks quit")

updates = []
bus.add_signal_receiver(lambda *a: updates.append(a), "ItemsPropertiesUpdated", "com.canonical.dbusmenu")
new_icons = []
bus.add_signal_receiver(lambda *a: new_icons.append(a), "NewIcon", "org.kde.StatusNotifierItem")
check(command("item 0 1 Showing Anna’s iPhone") == "done item", "driver changed an item")
check(command("item 3 1 Disconnect") == "done item", "driver enabled disconnect")
check(pump(lambda: len(updates) >= 1), "the menu announces changed items")
new_revision, items = layout()
check(items[0][1] == "Showing Anna’s iPhone" and items[3][2], "the new texts and enabled flags are served")
check(new_revision > revision, "the layout revision moves on")
check(command("image") == "done image", "driver changed the image")
check(pump(lambda: new_icons), "the item announces its new icon")
check(get("IconPixmap")[0][0] == 22, "the new image is served")

# A restarted host forgets items: the item registers again.
registered.clear()
name = None
del name
time.sleep(0.2)
name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus, replace_existing=True)
check(pump(lambda: registered), "re-registers when the watcher comes back")

command("quit")
proc.wait(timeout=10)
check(proc.returncode == 0, "driver ends cleanly")
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
