#!/usr/bin/python3
"""An idle window follows the desktop's light or dark preference at once.

Run as: netns-run dbus-run-session -- xvfb-run -a theme_e2e.py ORVELLE. A stand-in portal on the
private bus answers light; the QA script opens the settings and goes idle (it asks for no more
frames); the portal's SettingChanged must then repaint the window, read back from the X screen
by an independent grab."""
import os
import queue
import subprocess
import sys
import tempfile
import threading

from PIL import ImageGrab

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import check, failures, pump  # noqa: E402
from desktop_stand_ins import Portal  # noqa: E402
from qa_run import hexc, near  # noqa: E402

program = sys.argv[1]
LIGHT_BG, DARK_BG = hexc(0xF4F5F7), hexc(0x0D0F12)
HANG = 120  # seconds; only a hang is caught


def window_box():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in tree.splitlines() if '"Orvelle"' in line]
    if not ids:
        return None
    info = subprocess.run(["xwininfo", "-id", ids[0]], capture_output=True, text=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    return x, y, x + int(values["Width"]), y + int(values["Height"])


def background():
    """The settings view's background beside its first section, as the X server holds it."""
    box = window_box()
    if not box:
        return None
    x0, y0, x1, y1 = box
    return ImageGrab.grab(bbox=(x0, y0, x1, y1)).convert("RGB").getpixel((6, (y1 - y0) // 2))


portal = Portal(settings=(2, 1))
work = tempfile.mkdtemp(prefix="orvelle-theme-")
env = dict(os.environ, HOME=work, ORVELLE_CONFIG_DIR=os.path.join(work, "config"), ORVELLE_QA_LATEST="0.2.0",
           ORVELLE_NAME="Test PC")
proc = subprocess.Popen([program, "--qa", "dialog:none; screen:settings; wait:20; idle"], env=env,
                        stderr=subprocess.PIPE, text=True)
lines = queue.Queue()
seen = []
threading.Thread(target=lambda: [lines.put(line.rstrip("\n")) for line in proc.stderr], daemon=True).start()


def saw(text):
    while not lines.empty():
        seen.append(lines.get())
    return text in seen


def idle_frames():
    saw("")
    return sum(1 for line in seen if line.startswith("qa: idle frame"))


try:
    check(pump(lambda: saw("qa: idle"), HANG), "the script reaches idle")
    check(pump(lambda: background() is not None and near(background(), LIGHT_BG), HANG),
          f"the desktop prefers light: the settings are light ({background()})")
    for scheme, expected, name in ((1, DARK_BG, "dark"), (2, LIGHT_BG, "light")):
        before = idle_frames()
        portal.change(scheme)
        check(pump(lambda: near(background() or (0, 0, 0), expected), HANG),
              f"the idle window turns {name} on the portal's signal ({background()})")
        check(idle_frames() > before, f"a frame was drawn for it ({before} idle frames before, {idle_frames()} after)")
    check(len(portal.reads) == 1, f"the preference was read once, then followed by its signal: {len(portal.reads)}")
finally:
    proc.terminate()
    try:
        proc.wait(timeout=HANG)
    except subprocess.TimeoutExpired:
        proc.kill()
    saw("")
    print("\n".join(seen[-40:]), file=sys.stderr)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
