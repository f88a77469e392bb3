#!/usr/bin/python3
"""The real program and another responder that wants the same name, seen by python3-zeroconf.

- Another responder (zeroconf) holds "Desk PC" first: the program probes, finds it taken,
  advertises as "Desk PC (2)" on its own port and host, logs the new name, and the other
  responder's "Desk PC" stays as it was (port 7200).
- The program holds "Hall PC" first: a responder that registers "Hall PC" afterwards finds it
  defended and has to pick another name, and the program keeps its own.

Run only inside scripts/netns-run, under xvfb-run: the program listens on 7100 and advertises
on the namespace's loopback. Usage: name_conflict_e2e.py ORVELLE"""
import os
import socket
import subprocess
import sys
import tempfile
import time

from zeroconf import ServiceBrowser, ServiceInfo, Zeroconf

from mdns_wire import SERVICE_TYPE, Seen

START_WAIT = 120.0  # only a hang: a loaded machine may take long to start the window


def start(program, name, work):
    env = {k: v for k, v in os.environ.items() if k not in ("COMPUTERNAME", "HOSTNAME")}
    env.update(ORVELLE_CONFIG_DIR=os.path.join(work, "config"), ORVELLE_QA_LATEST="0.2.0", ORVELLE_NAME=name)
    log = open(os.path.join(work, "log"), "w")
    return subprocess.Popen([program, "--qa", "wait:1000000"], env=env, stderr=log)


def other_responder(name, port=7200):
    return ServiceInfo(SERVICE_TYPE, f"{name}.{SERVICE_TYPE}", addresses=[socket.inet_aton("127.0.0.1")], port=port,
                       properties={"v": "1"}, server="other-responder.local.")


def wait_for(predicate, what, wait=START_WAIT):
    deadline = time.monotonic() + wait
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def taken_first(program, zc, checks):
    work = tempfile.mkdtemp()
    other = other_responder("Desk PC")
    zc.register_service(other)
    process = start(program, "Desk PC", work)
    try:
        seen = Seen()
        browser = ServiceBrowser(zc, SERVICE_TYPE, seen)
        renamed = f"Desk PC (2).{SERVICE_TYPE}"
        found = wait_for(lambda: renamed in seen.added or process.poll() is not None, renamed) and renamed in seen.added
        info = zc.get_service_info(SERVICE_TYPE, renamed, timeout=5000) if found else None
        theirs = zc.get_service_info(SERVICE_TYPE, f"Desk PC.{SERVICE_TYPE}", timeout=5000)
        browser.cancel()
        log = open(os.path.join(work, "log"), errors="replace").read()
        checks += [
            (found, f"the program is browsed as {renamed!r}: {seen.added}"),
            (info is not None and info.port == 7100, f"its service points at port 7100: {info}"),
            (info is not None and info.server == "desk-pc-orvelle-2.local.",
             f"under a host name of its own: {info.server if info else None}"),
            (theirs is not None and theirs.port == 7200 and theirs.server == "other-responder.local.",
             f"the other responder keeps Desk PC: {theirs}"),
            ('advertised as "Desk PC (2)"' in log, "the log tells the new name"),
        ]
    finally:
        stop(process)
        zc.unregister_service(other)


def held_first(program, zc, checks):
    work = tempfile.mkdtemp()
    process = start(program, "Hall PC", work)
    try:
        seen = Seen()
        browser = ServiceBrowser(zc, SERVICE_TYPE, seen)
        ours = f"Hall PC.{SERVICE_TYPE}"
        advertised = wait_for(lambda: ours in seen.added or process.poll() is not None, ours) and ours in seen.added
        checks.append((advertised, f"the program is browsed as {ours!r}: {seen.added}"))
        if not advertised:
            return
        late = other_responder("Hall PC")
        zc.register_service(late, allow_name_change=True)
        checks.append((late.name != ours, f"the late responder had to pick another name: {late.name!r}"))
        info = zc.get_service_info(SERVICE_TYPE, ours, timeout=5000)
        checks.append((info is not None and info.port == 7100, f"Hall PC is still the program's: {info}"))
        browser.cancel()
        zc.unregister_service(late)
    finally:
        stop(process)


def main():
    if not os.environ.get("ORVELLE_IN_NETNS"):
        sys.exit("run through scripts/netns-run")
    program = sys.argv[1]
    zc = Zeroconf(interfaces=["127.0.0.1"])
    checks = []
    try:
        taken_first(program, zc, checks)
        held_first(program, zc, checks)
    finally:
        zc.close()
    failed = [what for ok, what in checks if not ok]
    for ok, what in checks:
        print(("ok: " if ok else "FAIL: ") + what)
    print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
