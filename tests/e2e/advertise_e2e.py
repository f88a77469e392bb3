#!/usr/bin/python3
"""The running program, seen by an independent DNS-SD browser (python3-zeroconf).

Each run starts the program, browses its service, checks what it advertises, then ends it
with a termination signal: the goodbye (the service's records with a lifetime of 0) must go
out on the wire before the process ends the way the signal says, also when the window is held
busy and cannot answer (its X server stopped). With no name set anywhere the PC is offered
under the computer's own host name (set here in a UTS namespace of its own).

Run only inside scripts/netns-run, under xvfb-run: the program listens on 7100 and
advertises on the namespace's loopback. Usage: advertise_e2e.py ORVELLE"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from zeroconf import ServiceBrowser, Zeroconf

from mdns_wire import SERVICE_TYPE, Seen, Wire

HOST_NAME = "den-box-7"
# Only a hang: a loaded machine may take a minute to start the window and its fonts.
START_WAIT = 90.0
WAIT = 30.0

# (signal, the name set in ORVELLE_NAME or None for none, what it is advertised as, whether
# the window is held busy). A name of its own for each run: the browser's cache of an earlier
# run must not answer for a later one.
RUNS = [
    (signal.SIGTERM, "Kitchen PC", "Kitchen PC", False),
    (signal.SIGINT, None, HOST_NAME, False),
    (signal.SIGHUP, "Hall PC", "Hall PC", False),
    (signal.SIGHUP, "Attic PC", "Attic PC", True),
    # Cleaned as a typed name: one line, one DNS label.
    (signal.SIGTERM, " Cellar\nPC ", "CellarPC", False),
    (signal.SIGTERM, "Loft " + "x" * 10_000, "Loft " + "x" * 58, False),
]


def own_display():
    """An X server of this run's own, so that it can be stopped: (process, DISPLAY)."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    return server, f":{number}"


def start(program, work, env_name, display=None):
    env = {k: v for k, v in os.environ.items() if k not in ("ORVELLE_NAME", "COMPUTERNAME", "HOSTNAME")}
    if display:
        env["DISPLAY"] = display
        env.pop("XAUTHORITY", None)
    env.update(ORVELLE_CONFIG_DIR=os.path.join(work, "config"), ORVELLE_QA_LATEST="0.2.0")
    command = [program, "--qa", "wait:100000"]
    if env_name is None:
        # A host name of its own, so that the check cannot pass on a fallback by chance. The
        # display's cookie is kept under the old host name: a copy valid for any host goes along.
        cookies = subprocess.run(["xauth", "nlist", env["DISPLAY"]], check=True, capture_output=True, text=True).stdout
        env["XAUTHORITY"] = os.path.join(work, "Xauthority")
        any_host = "".join("ffff" + line[4:] + "\n" for line in cookies.splitlines() if line)
        subprocess.run(["xauth", "-f", env["XAUTHORITY"], "nmerge", "-"], input=any_host, check=True, text=True)
        command = ["unshare", "--uts", "--", "sh", "-c", 'hostname "$0" && exec "$@"', HOST_NAME] + command
    else:
        env["ORVELLE_NAME"] = env_name
    log = open(os.path.join(work, "log"), "w")

    # As a desktop starts it: a signal that this test's own parent ignores (a background job
    # ignores SIGINT) would stay ignored in the program.
    def default_signals():
        for sig, _, _, _ in RUNS:
            signal.signal(sig, signal.SIG_DFL)

    return subprocess.Popen(command, env=env, stderr=log, preexec_fn=default_signals)


def run(program, zc, wire, sig, env_name, advertised, busy):
    work = tempfile.mkdtemp()
    server, display = own_display() if busy else (None, None)
    process = start(program, work, env_name, display)
    checks = []
    label = f"[{sig.name}{', window busy' if busy else ''}] "
    try:
        seen = Seen()
        browser = ServiceBrowser(zc, SERVICE_TYPE, seen)
        wanted = f"{advertised}.{SERVICE_TYPE}"
        deadline = time.monotonic() + START_WAIT
        while wanted not in seen.added and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.1)
        info = zc.get_service_info(SERVICE_TYPE, wanted, timeout=5000) if wanted in seen.added else None
        checks += [
            (wanted in seen.added, f"the program is browsed as {wanted!r}: {seen.added}"),
            (info is not None and info.port == 7100, "its service points at port 7100"),
            (info is not None and info.properties.get(b"v") == b"1"
             and info.properties.get(b"name") == advertised.encode(),
             f"TXT v=1 and name={advertised}: {info.properties if info else None}"),
            (info is not None and (info.server or "").endswith("-orvelle.local."),
             f"host name: {info.server if info else None}"),
        ]
        browser.cancel()
        if wanted in seen.added:
            wire.clear()
            if server:
                # The window blocks at its next request to the stopped server.
                server.send_signal(signal.SIGSTOP)
                time.sleep(1.0)
            process.send_signal(sig)
            checks.append((wire.goodbye(advertised, WAIT), f"a goodbye for {advertised!r} after {sig.name}"))
        try:
            status = process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            status = None
        checks.append((status == -sig, f"the process ends by {sig.name}: status {status}"))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if server:
            server.send_signal(signal.SIGCONT)
            server.terminate()
            server.wait()
    failed = [what for ok, what in checks if not ok]
    for ok, what in checks:
        print(("ok: " if ok else "FAIL: ") + label + what)
    if failed:
        print(open(os.path.join(work, "log")).read()[-3000:], file=sys.stderr)
    return len(checks), len(failed)


def main():
    if not os.environ.get("ORVELLE_IN_NETNS"):
        sys.exit("run through scripts/netns-run")
    zc = Zeroconf(interfaces=["127.0.0.1"])
    wire = Wire("127.0.0.1")
    total = failures = 0
    try:
        for sig, env_name, advertised, busy in RUNS:
            checks, failed = run(sys.argv[1], zc, wire, sig, env_name, advertised, busy)
            total += checks
            failures += failed
    finally:
        wire.close()
        zc.close()
    print(f"{total - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
