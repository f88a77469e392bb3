#!/usr/bin/python3
"""Orvelle waiting in the tray, seen by stand-in notification areas on private session buses.

Run as: netns-run dbus-run-session -- xvfb-run -a tray_e2e.py ORVELLE. The icon is registered
once while nothing changes, and again with a watcher that restarts; "Quit Orvelle" ends the
program. A watcher that starts after the program still gets the icon, and the window can then
wait in the tray. With a watcher, --tray starts hidden; a bus that goes away meanwhile shows
the window, which then closes for good."""
import ctypes
import ctypes.util
import os
import socket
import subprocess
import sys
import tempfile

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import check, drain, failures, pump  # noqa: E402
from desktop_stand_ins import Watcher, connect  # noqa: E402

program = sys.argv[1]
HANG = 60  # seconds; only a hang is caught
work = tempfile.mkdtemp(prefix="orvelle-tray-")


def window_id():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in tree.splitlines() if '"Orvelle"' in line]
    return ids[0] if ids else None


def map_state():
    wid = window_id()
    if not wid:
        return "no window"
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    return next((line.split()[-1] for line in info.splitlines() if "Map State:" in line), "unknown")


def close_window():
    """What a window manager sends when the user closes the window."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window_id(), 16)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Orvelle:
    def __init__(self, name, args, bus_address=None, qa=None):
        self.log = os.path.join(work, name + ".log")
        env = dict(os.environ, ORVELLE_CONFIG_DIR=os.path.join(work, name), ORVELLE_QA_LATEST="0.2.0",
                   ORVELLE_NAME="Test PC")
        if bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        argv = [program, *args] + (["--qa", qa] if qa else [])
        self.proc = subprocess.Popen(argv, env=env, stderr=open(self.log, "w"))

    def stderr(self):
        return open(self.log).read()

    def end(self):
        """The exit status once it ended by itself, else None (it is then killed)."""
        try:
            return self.proc.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def settle(watcher, service):
    """A round trip to the item through the watcher's own connection: whatever the program sent
    the watcher before answering is then queued here, and dispatched."""
    watcher.connection.call_blocking(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", "ss",
                                     ("org.kde.StatusNotifierItem", "Id"))
    drain()


def quit_from_menu(service):
    menu = dbus.Interface(dbus.SessionBus().get_object(service, "/MenuBar"), "com.canonical.dbusmenu")
    menu.Event(6, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))


bus = dbus.SessionBus()
runs = []
try:
    # A watcher before the program: one registration while frames are drawn (a QA run starts
    # shown) and other programs come and go on the bus.
    watcher = Watcher()
    orvelle = Orvelle("tray", [], qa="wait:300; idle")
    runs.append(orvelle)
    check(pump(lambda: watcher.registered, HANG), "the icon registers with the notification area")
    service = watcher.registered[0][0] if watcher.registered else ""
    item = bus.get_object(service, "/StatusNotifierItem")
    props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
    check(props.Get("org.kde.StatusNotifierItem", "ToolTip")[2] == "Orvelle", "the tooltip is the product name")
    menu = dbus.Interface(bus.get_object(service, "/MenuBar"), "com.canonical.dbusmenu")

    def labels():
        _, (_, _, children) = menu.GetLayout(0, -1, [])
        return [str(child[1].get("label", child[1].get("type", ""))) for child in children]

    check(pump(lambda: labels()[0] == "Waiting for your iPhone", HANG), f"the state line: {labels()}")
    for _ in range(20):
        passer_by = connect()
        name = passer_by.get_unique_name()
        passer_by.close()
        pump(lambda: not bus.name_has_owner(name))
    check(pump(lambda: "qa: idle" in orvelle.stderr(), HANG), "300 frames drawn")
    settle(watcher, service)
    check(len(watcher.registered) == 1, f"registered once while nothing changed: {len(watcher.registered)}")

    # A watcher that takes the name over, and one that starts after the last one ended, each
    # get the icon again, once.
    successor = Watcher(replace=True)
    check(pump(lambda: successor.registered, HANG), "a watcher that took the name over gets the icon")
    settle(successor, service)
    check(len(successor.registered) == 1 and len(watcher.registered) == 1, f"once: {successor.registered}")
    successor.close()
    watcher.close()
    pump(lambda: not bus.name_has_owner("org.kde.StatusNotifierWatcher"))
    watcher = Watcher()
    check(pump(lambda: watcher.registered, HANG), "a watcher started after the last one ended gets the icon")
    settle(watcher, service)
    check(len(watcher.registered) == 1, f"once: {watcher.registered}")
    quit_from_menu(service)
    check(orvelle.end() == 0, f"\"Quit Orvelle\" ends the program ({orvelle.proc.returncode})")
    watcher.close()

    # No watcher at the start: the window shows. A watcher that starts later gets the icon, and
    # the window can then wait in the tray: a close hides it, a click on the icon shows it.
    orvelle = Orvelle("late", ["--tray"])
    runs.append(orvelle)
    check(pump(lambda: "listening on 7100" in orvelle.stderr(), HANG), "the program runs")
    check(pump(lambda: map_state() == "IsViewable", HANG), "--tray without a notification area shows the window")
    watcher = Watcher()
    check(pump(lambda: watcher.registered, HANG), "a watcher that starts later gets the icon")
    service = watcher.registered[0][0] if watcher.registered else ""
    settle(watcher, service)
    check(len(watcher.registered) == 1, f"once: {watcher.registered}")
    close_window()
    check(pump(lambda: map_state() == "IsUnMapped", HANG), "a close now hides the window in the tray")
    dbus.Interface(bus.get_object(service, "/StatusNotifierItem"), "org.kde.StatusNotifierItem").Activate(0, 0)
    check(pump(lambda: map_state() == "IsViewable", HANG), "a click on the icon shows the window")
    quit_from_menu(service)
    check(orvelle.end() == 0, f"\"Quit Orvelle\" ends the program ({orvelle.proc.returncode})")
    watcher.close()

    # A bus of its own that goes away while the window waits in the tray: the window shows, and
    # closing it ends the program.
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    own = Watcher()
    orvelle = Orvelle("gone", ["--tray"], bus_address=address)
    runs.append(orvelle)
    check(pump(lambda: own.registered, HANG) and pump(lambda: map_state() == "IsUnMapped", HANG),
          "--tray with a tray: the window starts hidden")
    check(pump(lambda: "listening on 7100" in orvelle.stderr(), HANG), "listening")
    daemon.kill()
    daemon.wait()
    check(pump(lambda: map_state() == "IsViewable", HANG), "the bus gone: the window is shown")
    close_window()
    check(orvelle.end() == 0, f"without the tray a close ends the program ({orvelle.proc.returncode})")
    probe = socket.socket()
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("0.0.0.0", 7100))
        check(True, "port 7100 is free again")
    except OSError as error:
        check(False, f"port 7100 is free again: {error}")
    probe.close()
finally:
    for run in runs:
        if run.proc.poll() is None:
            run.proc.kill()
        print(f"--- {run.log}\n" + run.stderr()[-1500:], file=sys.stderr)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
