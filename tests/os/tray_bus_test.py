#!/usr/bin/python3
"""The tray icon on a private session bus, seen by stand-in watchers and a host.

Run under dbus-run-session. Plays the notification area: a watcher that starts late, restarts
and ends takes the item's registrations; the host reads its properties and menu over the bus
and clicks it. A bus of its own that goes away loses the icon."""
import os
import subprocess
import sys

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import Driver, check, drain, failures, pump  # noqa: E402
from desktop_stand_ins import Service, Watcher, connect  # noqa: E402

program = sys.argv[1]
bus = dbus.SessionBus()


def settle(watcher, service):
    """A round trip to the item through the watcher's own connection: whatever the item sent the
    watcher before answering is then queued here, and dispatched."""
    watcher.connection.call_blocking(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", "ss",
                                     ("org.kde.StatusNotifierItem", "Id"))
    drain()


def shown(driver, expected):
    return pump(lambda: driver.ask("shown") == f"shown {int(expected)}", 20)


driver = Driver([program])
check(driver.line() == "ready", "without a watcher the icon is made all the same")
check(driver.ask("shown") == "shown 0", "and is not shown")

# A watcher that starts after the item gets it.
watcher = Watcher()
check(pump(lambda: watcher.registered), "the item registers with a watcher that starts later")
check(shown(driver, True), "the icon is shown once the watcher took it")
service = watcher.registered[0][0]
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
check(driver.line() == "menu 2", "clicking open reports item 2")
menu.Event(4, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
menu.Event(1, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
dbus.Interface(item, "org.kde.StatusNotifierItem").Activate(0, 0)
check(driver.line() == "activate", "disabled items do nothing; a left click activates")
menu.EventGroup([(6, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))])
check(driver.line() == "menu 5", "an event group clicks quit")

updates = []
bus.add_signal_receiver(lambda *a: updates.append(a), "ItemsPropertiesUpdated", "com.canonical.dbusmenu")
new_icons = []
bus.add_signal_receiver(lambda *a: new_icons.append(a), "NewIcon", "org.kde.StatusNotifierItem")
check(driver.ask("item 0 1 Showing Anna’s iPhone") == "done item", "driver changed an item")
check(driver.ask("item 3 1 Disconnect") == "done item", "driver enabled disconnect")
check(pump(lambda: len(updates) >= 1), "the menu announces changed items")
new_revision, items = layout()
check(items[0][1] == "Showing Anna’s iPhone" and items[3][2], "the new texts and enabled flags are served")
check(new_revision > revision, "the layout revision moves on")
check(driver.ask("image") == "done image", "driver changed the image")
check(pump(lambda: new_icons), "the item announces its new icon")
check(get("IconPixmap")[0][0] == 22, "the new image is served")

# Programs come and go on the bus, names change owners, the item changes: one registration.
for _ in range(20):
    passer_by = connect()
    name = passer_by.get_unique_name()
    passer_by.close()
    pump(lambda: not bus.name_has_owner(name))
    Service("org.example.Unrelated").close()
    driver.ask("image")
settle(watcher, service)
check(len(watcher.registered) == 1, f"one registration while the watcher stays: {len(watcher.registered)}")

# A restarted watcher forgets items: the item registers again, once.
watcher.close()
check(shown(driver, False), "the icon is not shown while no watcher runs")
watcher = Watcher()
check(pump(lambda: watcher.registered), "the item registers again when the watcher comes back")
settle(watcher, service)
check(len(watcher.registered) == 1 and watcher.registered[0][0] == service,
      f"the new watcher has the item once: {watcher.registered}")
check(shown(driver, True), "the icon is shown again")

# A watcher that takes the name over from the running one gets the item too.
successor = Watcher(replace=True)
check(pump(lambda: successor.registered), "the item registers with the watcher that took the name over")
settle(successor, service)
check(len(successor.registered) == 1 and len(watcher.registered) == 1, "each watcher has the item once")
successor.close()
watcher.close()
check(shown(driver, False), "the watcher ended: not shown")

check(driver.finish() == 0, "driver ends cleanly")

# A bus that goes away loses the icon for good.
daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                          text=True)
address = daemon.stdout.readline().strip()
os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
own_watcher = Watcher()
doomed = Driver([program], dict(os.environ))
check(doomed.line() == "ready" and pump(lambda: own_watcher.registered), "the item registers on its own bus")
daemon.kill()
daemon.wait()
check(doomed.line() == "lost", "the bus gone: the icon is lost")
check(doomed.ask("shown") == "shown 0", "and not shown")
check(doomed.finish() == 0, "the driver ends cleanly without a bus")
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
