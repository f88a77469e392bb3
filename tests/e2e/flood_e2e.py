#!/usr/bin/python3
"""A host that floods the real program cannot lock a phone of another address out.

The program runs in its window; a hostile host on 127.0.0.2 then plays two floods:
- churn: 40 connections that send nothing and connect again as soon as they are closed, while
  one more sends a wrong code each second. The real test sender, from 127.0.0.1, streams five
  times while the flood goes on; then the flood runs on until 10,000 of its connections were
  dropped, and the log must have grown by less than LOG_BOUND;
- guessing: 16 connections that send wrong codes one after another (ten wrong codes in a row
  draw a new code). A phone that types the code shown gets in, five times.
Descriptors (/proc/PID/fd) and threads (/proc/PID/task) stay within a fixed bound above what
the program held before. Every wait only catches a hang.

Run only inside scripts/netns-run, under xvfb-run. Usage: flood_e2e.py ORVELLE
"""
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

FLOOD_HOST = "127.0.0.2"
CHURNERS = 40
GUESSERS = 16
DROPPED_GOAL = 10_000
LOG_BOUND = 200_000  # bytes, for the whole flood
# Above what the program held before the floods: the program serves at most 136 connections at
# once (128 without the code, 8 more: the phone's session, dropped ones still ending), keeps 8
# threads waiting for the next ones, and a session's decoder adds a thread a core. Without the
# limits both ran to a thousand.
DESCRIPTOR_BOUND = 150
THREAD_BOUND = 150 + os.cpu_count()
START_WAIT = 120.0
WAIT = 120.0


def fail(message, log_path=None):
    print("FAIL:", message, file=sys.stderr)
    if log_path and os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            print("--- program log (tail)\n" + "".join(f.readlines()[-40:]), file=sys.stderr)
    sys.exit(1)


def hello_bytes(device, code, check=False):
    hello = {"device": device, "code": code}
    if check:
        hello["check"] = True
    text = json.dumps(hello).encode()
    return b"QXM1" + struct.pack("!H", len(text)) + text


def connect_from(host):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((host, 0))
    s.settimeout(5.0)
    s.connect(("127.0.0.1", 7100))
    return s


class Flood:
    def __init__(self):
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.dropped = 0
        self.guesses = 0
        self.threads = []

    def start(self, target, count):
        for _ in range(count):
            thread = threading.Thread(target=target, daemon=True)
            thread.start()
            self.threads.append(thread)

    def end(self):
        self.stop.set()
        for thread in self.threads:
            thread.join()
        self.threads = []
        self.stop.clear()

    def churn(self):
        """Connects, says nothing, and connects again once the program closed it."""
        while not self.stop.is_set():
            try:
                s = connect_from(FLOOD_HOST)
            except OSError:
                time.sleep(0.01)
                continue
            with s:
                s.settimeout(0.5)
                while not self.stop.is_set():
                    try:
                        if s.recv(1) == b"":
                            with self.lock:
                                self.dropped += 1
                            break
                    except socket.timeout:
                        continue
                    except OSError:
                        with self.lock:
                            self.dropped += 1
                        break

    def guess(self, code_path, pause):
        """One wrong code after another; each a code that is not the one shown."""
        def run():
            while not self.stop.is_set():
                wrong = f"{(int(read_code(code_path)) + 1) % 10000:04}"
                try:
                    with connect_from(FLOOD_HOST) as s:
                        s.settimeout(10.0)
                        s.sendall(hello_bytes("Guess", wrong))
                        s.recv(1)
                    with self.lock:
                        self.guesses += 1
                except OSError:
                    pass
                self.stop.wait(pause)
        return run


def read_code(path):
    with open(path) as f:
        return f.read().strip()


def counts(pid):
    return len(os.listdir(f"/proc/{pid}/fd")), len(os.listdir(f"/proc/{pid}/task"))


class Peak(threading.Thread):
    """The most descriptors and threads the program held while the floods ran."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.fds = self.tasks = 0
        self.stop = threading.Event()

    def run(self):
        while not self.stop.wait(0.05):
            try:
                fds, tasks = counts(self.pid)
            except OSError:
                return
            self.fds, self.tasks = max(self.fds, fds), max(self.tasks, tasks)


def python_phone(code_path):
    """A phone that types the code shown and asks for a session: the reply byte, or None."""
    with socket.create_connection(("127.0.0.1", 7100), timeout=WAIT) as s:
        s.sendall(hello_bytes("Anna's phone", read_code(code_path)))
        reply = s.recv(1)
    return reply[0] if reply else None


def main():
    orvelle = sys.argv[1]
    work = tempfile.mkdtemp()
    config = os.path.join(work, "config")
    log_path = os.path.join(work, "log")
    env = {k: v for k, v in os.environ.items() if k not in ("ORVELLE_LOG",)}
    env.update(ORVELLE_CONFIG_DIR=config, ORVELLE_QA_LATEST="0.2.0", ORVELLE_NAME="Flood PC")
    with open(log_path, "w") as log:
        program = subprocess.Popen([orvelle, "--qa", "wait:1000000"], env=env, stderr=log)
    try:
        deadline = time.monotonic() + START_WAIT
        while "listening on 7100" not in open(log_path, errors="replace").read():
            if time.monotonic() > deadline or program.poll() is not None:
                fail("the program did not start listening", log_path)
            time.sleep(0.05)
        code_path = os.path.join(config, "code.txt")
        time.sleep(1.0)  # its other threads start with the window
        base_fds, base_tasks = counts(program.pid)
        peak = Peak(program.pid)
        peak.start()
        flood = Flood()

        # Churn, with one wrong code a second.
        log_before = os.path.getsize(log_path)
        flood.start(flood.churn, CHURNERS)
        flood.start(flood.guess(code_path, 1.0), 1)
        for attempt in range(5):
            sender = subprocess.run([orvelle, "send-test", "127.0.0.1", read_code(code_path), "1"],
                                    capture_output=True, text=True, timeout=WAIT)
            if sender.returncode != 0:
                fail(f"phone {attempt + 1} of 5 was kept out: {sender.stderr.strip()}", log_path)
        deadline = time.monotonic() + 20 * WAIT
        while flood.dropped < DROPPED_GOAL:
            if time.monotonic() > deadline or program.poll() is not None:
                fail(f"only {flood.dropped} connections dropped", log_path)
            time.sleep(0.2)
        flood.end()
        grown = os.path.getsize(log_path) - log_before
        print(f"ok: 5 of 5 phones streamed while {FLOOD_HOST} churned; {flood.dropped} of its connections "
              f"dropped, {flood.guesses} wrong codes; the log grew by {grown} bytes")
        if grown >= LOG_BOUND:
            fail(f"the log grew by {grown} bytes", log_path)

        # Sixteen guessers at once, so that the code changes while the phone waits.
        first_code = read_code(code_path)
        flood.start(flood.guess(code_path, 0.0), GUESSERS)
        for attempt in range(5):
            reply = python_phone(code_path)
            if reply != 0:
                fail(f"phone {attempt + 1} of 5 with the code shown got {reply!r}", log_path)
        deadline = time.monotonic() + WAIT
        while read_code(code_path) == first_code and time.monotonic() < deadline:
            time.sleep(0.1)
        flood.end()
        changed = read_code(code_path) != first_code
        print(f"ok: 5 of 5 phones with the code shown got in past {GUESSERS} guessers "
              f"(the code {'changed' if changed else 'did not change'} meanwhile)")
        if not changed:
            fail("the guessers never made the program draw a new code", log_path)

        peak.stop.set()
        peak.join()
        print(f"ok: at most {peak.fds} descriptors and {peak.tasks} threads (before: {base_fds} and {base_tasks})")
        if peak.fds > base_fds + DESCRIPTOR_BOUND or peak.tasks > base_tasks + THREAD_BOUND:
            fail("the floods cost more than their sockets", log_path)
        if program.poll() is not None:
            fail(f"the program ended with {program.returncode}", log_path)
        if "Too many open files" in open(log_path, errors="replace").read():
            fail("descriptors ran out", log_path)
    finally:
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                program.kill()
    print("3 passed, 0 failed")


if __name__ == "__main__":
    if not os.environ.get("ORVELLE_IN_NETNS"):
        fail("run inside scripts/netns-run")
    main()
