#!/usr/bin/python3
"""The running program, seen by an independent DNS-SD browser (python3-zeroconf).

Run only inside scripts/netns-run, under xvfb-run: the program listens on 7100 and
advertises on the namespace's loopback. Usage: advertise_e2e.py ORVELLE"""
import os
import subprocess
import sys
import tempfile
import time

from zeroconf import ServiceBrowser, ServiceListener, Zeroconf

SERVICE_TYPE = "_orvelle._tcp.local."
NAME = "Kitchen PC"


class Seen(ServiceListener):
    def __init__(self):
        self.added = []

    def add_service(self, zc, type_, name):
        self.added.append(name)

    def remove_service(self, zc, type_, name):
        pass

    def update_service(self, zc, type_, name):
        pass


if not os.environ.get("ORVELLE_IN_NETNS"):
    sys.exit("run through scripts/netns-run")
work = tempfile.mkdtemp()
env = dict(os.environ, ORVELLE_CONFIG_DIR=os.path.join(work, "config"), ORVELLE_QA_LATEST="0.2.0", ORVELLE_NAME=NAME)
program = subprocess.Popen([sys.argv[1], "--qa", "wait:100000"], env=env, stderr=open(os.path.join(work, "log"), "w"))
zc = Zeroconf(interfaces=["127.0.0.1"])
failures = 0
try:
    seen = Seen()
    ServiceBrowser(zc, SERVICE_TYPE, seen)
    # Only a hang: a loaded machine may take a minute to start the window and its fonts.
    deadline = time.monotonic() + 90
    wanted = f"{NAME}.{SERVICE_TYPE}"
    while wanted not in seen.added and time.monotonic() < deadline:
        time.sleep(0.1)
    info = zc.get_service_info(SERVICE_TYPE, wanted, timeout=5000) if wanted in seen.added else None
    checks = [
        (wanted in seen.added, f"the program is browsed as {wanted!r}: {seen.added}"),
        (info is not None and info.port == 7100, "its service points at port 7100"),
        (info is not None and info.properties.get(b"v") == b"1" and info.properties.get(b"name") == NAME.encode(),
         f"TXT v=1 and name={NAME}: {info.properties if info else None}"),
        (info is not None and (info.server or "").endswith("-orvelle.local."), f"host name: {info.server if info else None}"),
    ]
    for ok, what in checks:
        print(("ok: " if ok else "FAIL: ") + what)
        failures += not ok
finally:
    zc.close()
    program.kill()
    program.wait()
    if failures:
        print(open(os.path.join(work, "log")).read()[-3000:], file=sys.stderr)
print(f"{len(checks) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
