"""Shared by the tests on a private session bus: named checks, a GLib loop pump, and a driver
program read on a thread of its own so that the stand-ins in this process keep answering."""
import queue
import subprocess
import threading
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


def drain():
    """Dispatches everything the main loop already holds."""
    while context.iteration(False):
        pass


class Driver:
    """A test program fed one command a line; its output lines are queued as they come."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                     env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def line(self, seconds=30):
        """The next line, the bus served meanwhile; None at the end or when the bound (a hang) is up."""
        got = []

        def arrived():
            if not got:
                try:
                    got.append(self.lines.get_nowait())
                except queue.Empty:
                    pass
            return bool(got)

        pump(arrived, seconds)
        return got[0] if got else None

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def ask(self, command, seconds=30):
        self.send(command)
        return self.line(seconds)

    def finish(self, seconds=20):
        """Asks the program to quit; its exit status."""
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None
