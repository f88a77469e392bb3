#!/usr/bin/python3
"""Showing a saved file through a stand-in file manager on a private session bus, and xdg-open
(a stand-in on PATH) on the folder where none answers there. Run under dbus-run-session."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import Driver, check, failures  # noqa: E402
from desktop_stand_ins import FileManager  # noqa: E402

work = tempfile.mkdtemp(prefix="orvelle-file-manager-")
fake_bin = os.path.join(work, "bin")
os.makedirs(fake_bin)
opened_log = os.path.join(work, "xdg-open.log")
with open(os.path.join(fake_bin, "xdg-open"), "w") as f:
    f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{opened_log}'\n")
os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)


def opened():
    lines = open(opened_log).read().splitlines() if os.path.exists(opened_log) else []
    if os.path.exists(opened_log):
        os.remove(opened_log)
    return lines


shots = os.path.join(work, "shots")
os.makedirs(shots)
odd = os.path.join(shots, "it's, [odd] \"name\"\\ é.png")
open(odd, "w").close()
real = os.path.join(work, "real.png")
open(real, "w").close()
os.symlink(real, os.path.join(shots, "link.png"))
SHOTS_URI = "file://" + shots

driver = Driver([sys.argv[1]], dict(os.environ, PATH=fake_bin))
try:
    manager = FileManager()
    # A file is shown selected, every odd byte percent-encoded; anything else shows a folder.
    cases = [
        (odd, "ShowItems", [SHOTS_URI + "/it%27s%2C%20%5Bodd%5D%20%22name%22%5C%20%C3%A9.png"]),
        (shots, "ShowFolders", [SHOTS_URI]),
        (os.path.join(shots, "gone.png"), "ShowFolders", [SHOTS_URI]),
        (os.path.join(shots, "link.png"), "ShowFolders", [SHOTS_URI]),
    ]
    for path, method, uris in cases:
        manager.calls.clear()
        got = driver.ask(f"show {path}")
        call = manager.calls[0] if manager.calls else {}
        check(got == "shown" and call.get("method") == method and call.get("uris") == uris
              and call.get("startup_id") == "", f"{os.path.basename(path)}: {method} {uris}: {got} {manager.calls}")
        check(len(manager.calls) == 1 and not opened(), f"{os.path.basename(path)}: one call, no xdg-open")
    manager.close()

    # A file manager that refuses, or none at all: the folder opens.
    for name, refusing in (("refusing", True), ("none", False)):
        manager = FileManager(fails=True) if refusing else None
        got = driver.ask(f"show {odd}")
        check(got == "shown" and opened() == [shots], f"file manager {name}: xdg-open on the folder: {got}")
        if manager:
            check(len(manager.calls) == 1, "the refusing file manager was asked first")
            manager.close()
finally:
    status = driver.finish()
    shutil.rmtree(work, ignore_errors=True)
check(status == 0, "the driver ends cleanly")
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
