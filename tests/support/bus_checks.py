"""Shared by the tray tests on a private session bus: named checks and a GLib loop pump."""
import time

from gi.repository import GLib

context = GLib.MainContext.default()
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def pump(until, seconds=10):
    """Runs the bus's main loop until `until()` holds or the time is up; returns `until()`."""
    deadline = time.monotonic() + seconds
    while not until() and time.monotonic() < deadline:
        context.iteration(False)
        time.sleep(0.01)
    return until()
