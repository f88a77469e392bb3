"""Stand-ins for the desktop's services on a session bus: the portal (its file chooser and its
settings), the file manager, the tray's watcher. Each lives on a connection of its own, so
that closing it is the service ending. Used in a test's own process, or run as a program beside
the window (qa_run): `desktop_stand_ins.py LOG file-manager | chooser:PATH`, which prints
"ready" once its names are owned and appends one JSON line per call to LOG."""
import json
import os
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
FILE_MANAGER = "org.freedesktop.FileManager1"
WATCHER = "org.kde.StatusNotifierWatcher"
NOT_OFFERED = "org.freedesktop.DBus.Error.UnknownMethod"


def connect():
    """A connection of its own to the session bus."""
    return dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])


def request_path(sender, token):
    return f"{PORTAL_PATH}/request/{sender[1:].replace('.', '_')}/{token}"


def file_uri(path):
    return "file://" + "".join(c if c.isalnum() and c.isascii() or c in "-._~/" else
                               "".join(f"%{b:02X}" for b in c.encode()) for c in path)


class Service:
    def __init__(self, name, replace=False):
        self.connection = connect()
        # Like a program of its own: a name taken over is gone, not queued for later.
        flags = (dbus.bus.NAME_FLAG_ALLOW_REPLACEMENT | dbus.bus.NAME_FLAG_DO_NOT_QUEUE
                 | (dbus.bus.NAME_FLAG_REPLACE_EXISTING if replace else 0))
        self.connection.request_name(name, flags)
        self.unique = self.connection.get_unique_name()

    def close(self):
        self.connection.close()


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Portal(Service):
    """The portal's object with the interfaces asked for.

    chooser: what OpenFile answers, one entry per call in turn: ("pick", path), ("uri", text),
    ("cancel",), ("other",) or ("hold",) (never answers). early: the answer goes out before the
    call's reply, as a fast portal may send it; else once the reply is out, or `delay` seconds
    later, as a user takes a moment. settings: (scheme, variant depth) for Read."""

    def __init__(self, chooser=None, early=True, delay=0, settings=None, log=None):
        super().__init__(PORTAL)
        self.chooser, self.early, self.delay, self.settings = chooser, early, delay, settings
        self.calls, self.reads, self.log = [], [], log
        self.requests = []
        portal = self

        class Object(dbus.service.Object):
            @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                                 sender_keyword="sender")
            def OpenFile(self, parent, title, options, sender=None):
                return portal.open_file(parent, title, options, sender)

            @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v",
                                 sender_keyword="sender")
            def Read(self, namespace, key, sender=None):
                return portal.read(namespace, key, sender)

            @dbus.service.signal("org.freedesktop.portal.Settings", signature="ssv")
            def SettingChanged(self, namespace, key, value):
                pass

        self.object = Object(self.connection, PORTAL_PATH)

    def open_file(self, parent, title, options, sender):
        if self.chooser is None:
            raise dbus.exceptions.DBusException("no file chooser here", name=NOT_OFFERED)
        call = {"parent": str(parent), "title": str(title), "directory": bool(options.get("directory", False)),
                "token": str(options.get("handle_token", "")),
                "current_folder": bytes(options["current_folder"]) if "current_folder" in options else None}
        self.calls.append(call)
        self.write({"method": "OpenFile", **{k: v if not isinstance(v, bytes) else v.decode(errors="replace")
                                              for k, v in call.items()}})
        answer = self.chooser[min(len(self.calls), len(self.chooser)) - 1]
        path = request_path(sender, call["token"] or "t")
        request = Request(self.connection, path)
        self.requests.append(request)
        code, results = {"pick": lambda: (0, {"uris": dbus.Array([file_uri(answer[-1])], signature="s")}),
                         "uri": lambda: (0, {"uris": dbus.Array([answer[-1]], signature="s")}),
                         "cancel": lambda: (1, {}), "other": lambda: (2, {}), "hold": lambda: (None, None)}[answer[0]]()
        if code is not None:
            def respond():
                request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
                return False
            if self.delay:
                GLib.timeout_add(int(self.delay * 1000), respond)
            elif self.early:
                respond()
            else:
                GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    def read(self, namespace, key, sender):
        if self.settings is None or (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise dbus.exceptions.DBusException("not found", name="org.freedesktop.portal.Error.NotFound")
        self.reads.append(str(sender))
        scheme, depth = self.settings
        return dbus.UInt32(scheme, variant_level=depth)

    def change(self, scheme, namespace="org.freedesktop.appearance", key="color-scheme"):
        if namespace == "org.freedesktop.appearance" and key == "color-scheme":
            self.settings = (scheme, 1)
        self.object.SettingChanged(namespace, key, dbus.UInt32(scheme, variant_level=1))

    def write(self, record):
        if self.log:
            with open(self.log, "a") as f:
                f.write(json.dumps(record) + "\n")


class FileManager(Service):
    """org.freedesktop.FileManager1; `fails` answers every call with an error."""

    def __init__(self, fails=False, log=None):
        super().__init__(FILE_MANAGER)
        self.calls, self.log = [], log
        manager = self

        class Object(dbus.service.Object):
            @dbus.service.method(FILE_MANAGER, in_signature="ass")
            def ShowItems(self, uris, startup_id):
                manager.called("ShowItems", uris, startup_id, fails)

            @dbus.service.method(FILE_MANAGER, in_signature="ass")
            def ShowFolders(self, uris, startup_id):
                manager.called("ShowFolders", uris, startup_id, fails)

        self.object = Object(self.connection, "/org/freedesktop/FileManager1")

    def called(self, method, uris, startup_id, fails):
        record = {"method": method, "uris": [str(u) for u in uris], "startup_id": str(startup_id)}
        self.calls.append(record)
        if self.log:
            with open(self.log, "a") as f:
                f.write(json.dumps(record) + "\n")
        if fails:
            raise dbus.exceptions.DBusException("cannot show", name="org.freedesktop.DBus.Error.Failed")


class Watcher(Service):
    """The tray's host: counts each item's registrations."""

    def __init__(self, replace=False):
        super().__init__(WATCHER, replace)
        self.registered = []
        watcher = self

        class Object(dbus.service.Object):
            @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
            def RegisterStatusNotifierItem(self, service, sender=None):
                watcher.registered.append((str(service), str(sender)))

        self.object = Object(self.connection, "/StatusNotifierWatcher")


def main():
    log, kinds = sys.argv[1], sys.argv[2:]
    services = []
    for kind in kinds:
        if kind == "file-manager":
            services.append(FileManager(log=log))
        elif kind.startswith("chooser:"):
            services.append(Portal(chooser=[("pick", kind[len("chooser:"):])], delay=1, log=log))
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
