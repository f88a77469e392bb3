"""Runs the real program with a QA script under Xvfb and reads its screenshots.

Each run gets its own home, configuration folder and search path, whose first entry is a
recording stand-in for xdg-open, and a session bus of its own with only the stand-in services
the test asks for (desktop_stand_ins.py): nothing a test clicks reaches a real browser, file
manager or dialog.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

STAND_INS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "desktop_stand_ins.py")

SCREEN = (1280, 1024)
WINDOW = (900, 640)
# Room for the window at 2 pixels per point: it opens no larger than the screen.
SCALED_SCREEN = (1920, 1440)


def ensure_xvfb(screen=SCREEN):
    # The window may listen on the phone port: these runs belong in the private network.
    if not os.environ.get("ORVELLE_IN_NETNS"):
        sys.exit("run through scripts/netns-run")
    if os.environ.get("ORVELLE_UNDER_XVFB"):
        return
    env = dict(os.environ, ORVELLE_UNDER_XVFB="1")
    # -noreset: a server that resets when its last client leaves would drop the resources
    # that set_display_scale leaves for the next run.
    args = ["xvfb-run", "-a", "-s", f"-screen 0 {screen[0]}x{screen[1]}x24 -noreset", sys.executable, *sys.argv]
    os.execvpe("xvfb-run", args, env)


display_scale = None  # what set_display_scale last gave this test's display


def set_display_scale(scale):
    """The display's pixels per point as desktops set them at 150 % or 200 %: Xft.dpi among the
    X resources, which the window reads when it starts."""
    global display_scale
    if scale == display_scale:
        return
    subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {round(96 * scale)}\n", text=True, check=True,
                   timeout=30)
    display_scale = scale


RECORDER = """#!/bin/sh
printf '%s\\n' "$*" >> "$ORVELLE_TEST_LOG/{name}.log"
[ -n "$FAKE_{upper}_FAIL" ] && exit 1
exit 0
"""


class PrivateBus:
    """A session bus for one run, with the stand-ins asked for ("file-manager", "chooser:PATH")."""

    def __init__(self, services, log):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.services = None
        if services:
            self.services = subprocess.Popen([sys.executable, STAND_INS, log, *services], stdout=subprocess.PIPE,
                                             text=True, env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address))
            if self.services.stdout.readline().strip() != "ready":
                raise AssertionError("the stand-in services did not start")

    def close(self):
        for proc in (self.services, self.daemon):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()


class Run:
    def __init__(self, program, script, extra_env=None, files=(), poll=None, settings=None, config_files=None,
                 services=(), prepare=None, scale=None):
        # A run without a scale after one with: back to one pixel per point.
        if scale is not None or display_scale is not None:
            set_display_scale(scale or 1)
        self.dir = tempfile.mkdtemp(prefix="orvelle-screens-")
        self.home = os.path.join(self.dir, "home")
        self.config = os.path.join(self.dir, "config")
        self.shots = os.path.join(self.dir, "shots")
        self.logs = os.path.join(self.dir, "logs")
        fake_bin = os.path.join(self.dir, "bin")
        for d in (self.home, self.config, self.shots, self.logs, fake_bin):
            os.makedirs(d)
        opener = os.path.join(fake_bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(RECORDER.format(name="xdg-open", upper="XDG_OPEN"))
        os.chmod(opener, 0o755)
        self.bus_log = os.path.join(self.logs, "bus.jsonl")
        bus = PrivateBus(services, self.bus_log)
        if settings is not None:
            with open(os.path.join(self.config, "settings.json"), "w") as f:
                f.write(settings)
        for name, content in (config_files or {}).items():
            with open(os.path.join(self.config, name), "w") as f:
                f.write(content)
        for rel in files:
            path = os.path.join(self.home, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").close()
        if prepare:
            prepare(self)
        env = dict(os.environ)
        env.update(HOME=self.home, ORVELLE_CONFIG_DIR=self.config, ORVELLE_TEST_LOG=self.logs,
                   PATH=fake_bin + os.pathsep + env.get("PATH", ""), BROWSER=os.path.join(fake_bin, "xdg-open"),
                   DBUS_SESSION_BUS_ADDRESS=bus.address)
        env.pop("XDG_CONFIG_HOME", None)
        env.update(extra_env or {})
        script = re.sub(r"shot:@([\w-]+)", lambda m: f"shot:{self.shots}/{m.group(1)}.png", script)
        try:
            self._run(program, script, env, poll)
        finally:
            bus.close()

    def _run(self, program, script, env, poll):
        proc = subprocess.Popen([program, "--qa", script], env=env, stderr=subprocess.PIPE, text=True)
        self.polled = None
        deadline = time.monotonic() + 300  # only catches a hang: a loaded machine is slow
        while poll and proc.poll() is None and time.monotonic() < deadline:
            self.polled = poll()
            if self.polled:
                proc.terminate()
                break
            time.sleep(0.1)
        try:
            _, self.stderr = proc.communicate(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            _, self.stderr = proc.communicate()
            raise AssertionError("program did not finish:\n" + self.stderr)
        self.status = proc.returncode
        # A run that was not stopped by its poll ends by the script's own quit, cleanly.
        if not self.polled and self.status != 0:
            raise AssertionError(f"program exited with status {self.status}:\n{self.stderr}")

    def shot(self, name):
        path = os.path.join(self.shots, name + ".png")
        if not os.path.exists(path):
            raise AssertionError(f"no screenshot {name}:\n{self.stderr}")
        return Image.open(path).convert("RGB")

    def log(self, name):
        path = os.path.join(self.logs, name + ".log")
        return open(path).read().splitlines() if os.path.exists(path) else []

    def bus_calls(self):
        """What the stand-in services were asked, one record a call."""
        if not os.path.exists(self.bus_log):
            return []
        return [json.loads(line) for line in open(self.bus_log)]

    def settings(self):
        with open(os.path.join(self.config, "settings.json")) as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def hexc(value, alpha=255):
    """A palette colour (premultiplied) as drawn over black."""
    rgb = ((value >> 16) & 255, (value >> 8) & 255, value & 255)
    return tuple((c * alpha + 127) // 255 for c in rgb)


def over(top_premultiplied, alpha, below):
    return tuple(round(t + b * (255 - alpha) / 255) for t, b in zip(top_premultiplied, below))


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, message):
        print(("ok: " if ok else "FAIL: ") + message)
        if not ok:
            self.failures.append(message)

    def colour(self, image, point, expected, message, tolerance=6):
        got = image.getpixel(point)
        self.check(near(got, expected, tolerance), f"{message}: {point} is {got}, expected {expected}")

    def finish(self):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed")
            sys.exit(1)


def runs(image, x=None, y=None, predicate=None, start=0, end=None):
    """Stretches [first, last] along a column (x given) or a row (y given) where predicate holds."""
    length = image.size[1] if x is not None else image.size[0]
    end = length if end is None else end
    out, first = [], None
    for i in range(start, end):
        p = image.getpixel((x, i) if x is not None else (i, y))
        if predicate(p):
            if first is None:
                first = i
        elif first is not None:
            out.append((first, i - 1))
            first = None
    if first is not None:
        out.append((first, end - 1))
    return out


def clusters(stretches, gap):
    """Stretches closer than `gap` merged: whole words, icons with their labels."""
    out = []
    for first, last in stretches:
        if out and first - out[-1][1] <= gap:
            out[-1] = (out[-1][0], last)
        else:
            out.append((first, last))
    return out


def boxes_blocks(stderr):
    """The lines of each "boxes" command, in order."""
    blocks, current = [], None
    for line in stderr.splitlines():
        if line == "qa: boxes":
            current = []
            blocks.append(current)
        elif line.startswith("qa: box ") and current is not None:
            current.append(line[len("qa: box "):])
        elif current is not None and line.startswith("qa: "):
            current = None
    return blocks
