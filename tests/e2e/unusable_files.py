#!/usr/bin/python3
"""The real window with files it cannot use where it reads its own: a FIFO for settings.json
and a FIFO or a link to /dev/zero for the desktop's user-dirs.dirs. The window starts all the
same; its own start-up save leaves settings.json alone, and the user's first change moves it
aside to settings.json.unreadable-1 before the new file is written."""
import json
import os
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "."))
import qa_run  # noqa: E402
from qa_run import Checks  # noqa: E402

qa_run.ensure_xvfb()
program = sys.argv[1]
checks = Checks()

# "New code every launch" in the settings at 900 x 640 (as in prefs_screen.py).
EVERY_LAUNCH = (402, 254)


def kind(path):
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        return "missing"
    return "fifo" if stat.S_ISFIFO(mode) else "link" if stat.S_ISLNK(mode) else "file" if stat.S_ISREG(mode) else "other"


def hostile(user_dirs):
    def prepare(run):
        os.mkfifo(os.path.join(run.config, "settings.json"))
        os.makedirs(os.path.join(run.home, ".config"))
        path = os.path.join(run.home, ".config", "user-dirs.dirs")
        if user_dirs == "fifo":
            os.mkfifo(path)
        else:
            os.symlink("/dev/zero", path)
    return prepare


# Nothing changed: nothing written over the FIFO.
run = qa_run.Run(program, "wait:30; quit", prepare=hostile("fifo"))
try:
    checks.check(run.status == 0, f"the window starts and quits with a FIFO for user-dirs.dirs: {run.status}")
    settings = os.path.join(run.config, "settings.json")
    checks.check(kind(settings) == "fifo", f"the start-up save leaves the FIFO at settings.json: {kind(settings)}")
    checks.check(kind(settings + ".unreadable-1") == "missing", "nothing is set aside without a change")
finally:
    run.close()

# A change in the settings: the FIFO goes aside, the new file holds the change.
run = qa_run.Run(program, "; ".join(["screen:settings", "wait:3", f"click:{EVERY_LAUNCH[0]},{EVERY_LAUNCH[1]}",
                                     "wait:3", "quit"]), prepare=hostile("zero"))
try:
    checks.check(run.status == 0, f"the window starts and quits with /dev/zero for user-dirs.dirs: {run.status}")
    settings = os.path.join(run.config, "settings.json")
    checks.check(kind(settings + ".unreadable-1") == "fifo", f"the FIFO is kept aside: {kind(settings + '.unreadable-1')}")
    checks.check(kind(settings) == "file", f"settings.json is a file again: {kind(settings)}")
    if kind(settings) == "file":
        saved = json.loads(run.settings())
        checks.check(saved.get("new_code_each_launch") is True, f"the change is saved: {saved}")
finally:
    run.close()

checks.finish()
