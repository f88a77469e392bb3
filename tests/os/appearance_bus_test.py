#!/usr/bin/python3
"""The desktop's light or dark preference followed through a stand-in portal on a private
session bus: read once on one connection, then changed by its signal. Run under dbus-run-session."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import Driver, check, failures  # noqa: E402
from desktop_stand_ins import Portal  # noqa: E402

program = sys.argv[1]

# No session bus at all: no preference, once.
lonely = Driver([program], dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=" + tempfile.mktemp()))
check(lonely.ask("watch") == "theme none", "without a bus: none")
check(lonely.ask("unwatch") == "unwatched" and lonely.finish() == 0, "the watch stops")

driver = Driver([program])
# A bus without a portal: none, until a portal starts.
check(driver.ask("watch") == "theme none", "without a portal: none")
portal = Portal(settings=(2, 1))
check(driver.line() == "theme light", "a portal that starts later is read")

# Each change comes by the signal alone; one that is not the colour scheme says nothing.
for scheme, expected in ((1, "dark"), (0, "none"), (2, "light")):
    portal.change(5, key="accent-color")
    portal.change(5, namespace="org.example.other")
    portal.change(scheme)
    got = driver.line()
    check(got == f"theme {expected}", f"SettingChanged to {scheme}: {got}")
check(len(portal.reads) == 1, f"no reads beside the first: {len(portal.reads)}")
listener = portal.reads[0]
portal.close()

# Every portal that starts is read afresh, whatever nesting of variants it answers with, over
# the one connection kept from the start.
readers = set()
for scheme, depth, expected in ((1, 1, "dark"), (2, 1, "light"), (0, 1, "none"), (2, 2, "light"), (1, 2, "dark")):
    portal = Portal(settings=(scheme, depth))
    got = driver.line()
    check(got == f"theme {expected}", f"scheme {scheme} at depth {depth}: {got}")
    readers.update(portal.reads)
    portal.close()
check(readers == {listener}, f"every read came from the first connection: {readers} {listener}")

check(driver.ask("unwatch") == "unwatched", "the watch stops")
check(driver.finish() == 0, "the driver ends cleanly")
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
