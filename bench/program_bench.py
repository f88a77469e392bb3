#!/usr/bin/python3
"""The real program, measured from outside: start to first frame against a bare GLFW window's
first swap, and resident memory and CPU while a phone streams to it.

Each start is timed from the process launch to its line ("first frame shown" in the program's
log, "first swap" from first_frame_bench), in alternating pairs. The phone is played here: it
pairs with the code the window shows and streams H.264 files at 60 pictures a second. Resident memory is sampled from /proc every 20 ms; VmHWM is the kernel's own peak.

Run only inside scripts/netns-run, under xvfb-run (scripts/bench does both).
Usage: program_bench.py ORVELLE FIRST_FRAME_BENCH PAIRS STREAM.h264...
(the streams pacing_bench wrote, so that both benches measure the same pictures)
"""
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

FPS = 60


def wait_line(process, text, limit=60.0):
    """Seconds from now until `text` shows up in the process's output, read line by line."""
    found = threading.Event()

    def read():
        for line in process.stdout:
            if text in line:
                found.set()
        found.set()

    threading.Thread(target=read, daemon=True).start()
    if not found.wait(limit):
        raise SystemExit(f"no {text!r} within {limit} s")


def timed_start(args, text, env):
    start = time.monotonic()
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                               errors="replace")
    wait_line(process, text)
    took = (time.monotonic() - start) * 1000
    process.kill()
    process.wait()
    return took


def config_env(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump({"firewall_explained": True}, f)
    return dict(os.environ, ORVELLE_CONFIG_DIR=folder)


def access_units(path):
    """The file's access units: a new one starts at a delimiter, a parameter set or SEI after a
    picture's slices, or at a slice that opens a picture (first_mb_in_slice 0)."""
    data = open(path, "rb").read()
    nals = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        nals.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
        i = data.find(b"\x00\x00\x01", i + 3)
    units, current, has_slice = [], b"", False
    for a, b in zip(nals, nals[1:] + [len(data)]):
        nal = data[a:b]
        body = nal[4:] if nal.startswith(b"\x00\x00\x00\x01") else nal[3:]
        kind = body[0] & 0x1F
        opens = kind in (6, 7, 8, 9) or (kind in (1, 5) and len(body) > 1 and body[1] & 0x80)
        if opens and has_slice:
            units.append(current)
            current, has_slice = b"", False
        current += nal
        has_slice = has_slice or kind in (1, 5)
    if current:
        units.append(current)
    return units


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024  # kB to MB
    return 0.0


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stream_to(program, units, folder):
    env = config_env(folder)
    window = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                              errors="replace")
    wait_line(window, "listening on 7100")
    code = open(os.path.join(folder, "code.txt")).read().strip()
    hello = json.dumps({"device": "Bench phone", "code": code}).encode()
    phone = socket.create_connection(("127.0.0.1", 7100), timeout=10)
    phone.sendall(b"QXM1" + struct.pack("!H", len(hello)) + hello)
    if phone.recv(1) != b"\x00":
        raise SystemExit("the program refused the code it shows")
    time.sleep(0.5)
    before_rss = proc_status(window.pid, "VmRSS")
    peak = before_rss
    cpu_start = cpu_seconds(window.pid)
    start = time.monotonic()
    for n, unit in enumerate(units):
        payload = struct.pack("!Q", n * 1_000_000 // FPS) + unit
        phone.sendall(b"\x01" + struct.pack("!I", len(payload)) + payload)
        due = start + (n + 1) / FPS
        while time.monotonic() < due:
            peak = max(peak, proc_status(window.pid, "VmRSS"))
            time.sleep(min(0.02, max(0.0, due - time.monotonic())))
    time.sleep(0.5)
    cpu = cpu_seconds(window.pid) - cpu_start
    peak = max(peak, proc_status(window.pid, "VmRSS"))
    hwm = proc_status(window.pid, "VmHWM")
    phone.sendall(b"\x09" + struct.pack("!I", 0))
    phone.close()
    window.terminate()
    window.wait(30)
    return before_rss, peak, hwm, cpu * 1000 / len(units)


def main():
    program, bare = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3])
    with tempfile.TemporaryDirectory() as work:
        env = config_env(os.path.join(work, "start"))
        ours, theirs = [], []
        timed_start([program], "first frame shown", env)  # the first start warms the file cache
        for _ in range(pairs):
            theirs.append(timed_start([bare], "first swap", env))
            ours.append(timed_start([program], "first frame shown", env))
        differences = [a - b for a, b in zip(ours, theirs)]
        print(f"start to first frame, {pairs} pairs: program {min(ours):.0f} / {statistics.median(ours):.0f} / "
              f"{max(ours):.0f} ms, bare GLFW window {min(theirs):.0f} / {statistics.median(theirs):.0f} / "
              f"{max(theirs):.0f} ms (min / median / max)")
        print(f"  program minus bare window, per pair: {' '.join(f'{d:.0f}' for d in differences)} ms "
              f"(goal: at most 100)")
        for path in sys.argv[4:]:
            units = access_units(path)
            before, peak, hwm, cpu = stream_to(program, units, os.path.join(work, os.path.basename(path)))
            print(f"{os.path.basename(path)}, {len(units)} pictures at {FPS} fps: resident {before:.0f} MB before, "
                  f"{peak:.0f} MB at most while streaming (VmHWM {hwm:.0f} MB); CPU per picture {cpu:.2f} ms")

if __name__ == "__main__":
    main()
