#!/usr/bin/python3
"""orvelle.exe's advertisement on Wine, seen by an independent browser (python3-zeroconf).

Windows offers no loopback interface to advertise on, so one end of a virtual Ethernet pair,
both ends inside the namespace, stands in for the PC's network with addresses of its own: it
carries nothing out of the namespace, and the group's datagrams sent on it loop back to the
namespace's own sockets. The browser must find the service with its port, TXT properties, host
and address there, resolve it over IPv6 too, and see the goodbye when the desktop session ends
(as a log-off ends it).

Run only inside scripts/netns-run; it goes on in a namespace of its own, under xvfb-run, so that
the interface it adds is seen by no other test.
Usage: windows_advertise.py ORVELLE_EXE ROOT WINEPREFIX"""
import json
import os
import subprocess
import sys
import tempfile
import time

from zeroconf import IPVersion, ServiceBrowser, Zeroconf

from mdns_wire import SERVICE_TYPE, Seen, Wire

NAME = "Wine PC"
ADDRESS = "10.77.0.1"
ADDRESS_V6 = "fd00::1"
# Only a hang: Wine's first start in a prefix and a loaded machine take minutes.
START_WAIT = 240.0
WAIT = 30.0


def main():
    if not os.environ.get("ORVELLE_IN_NETNS"):
        sys.exit("run through scripts/netns-run")
    if not os.environ.get("ORVELLE_OWN_NETNS"):
        os.execvp("unshare", ["unshare", "--net", "--", "env", "ORVELLE_OWN_NETNS=1", "xvfb-run", "-a", "-s",
                              "-screen 0 1280x1024x24", sys.executable] + sys.argv)
    program, root, prefix = sys.argv[1:4]
    for command in (["ip", "link", "set", "lo", "up"],
                    ["ip", "link", "add", "orv0", "type", "veth", "peer", "name", "orv1"],
                    ["ip", "link", "set", "orv1", "up"],
                    ["ip", "link", "set", "orv0", "multicast", "on", "up"],
                    ["ip", "-6", "addr", "add", ADDRESS_V6 + "/64", "dev", "orv0", "nodad"],
                    ["ip", "addr", "add", ADDRESS + "/24", "dev", "orv0"]):
        subprocess.run(command, check=True)
    work = tempfile.mkdtemp()
    config = os.path.join(work, "config")
    os.makedirs(config)
    with open(os.path.join(config, "settings.json"), "w") as f:
        json.dump({"firewall_explained": True}, f)
    env = dict(os.environ, ORVELLE_WINE_DISPLAY="1", ORVELLE_WINEPREFIX=prefix, ORVELLE_CONFIG_DIR="Z:" + config,
               ORVELLE_NAME=NAME, ORVELLE_QA_LATEST="0.2.0")
    log_path = os.path.join(work, "stderr")
    process = subprocess.Popen([os.path.join(root, "scripts", "wine-exec"), program, "--qa", "wait:1000000"],
                               env=env, stderr=open(log_path, "w"), cwd=work)
    zc = Zeroconf(interfaces=[ADDRESS])
    wire = Wire(ADDRESS)
    checks = []
    try:
        seen = Seen()
        ServiceBrowser(zc, SERVICE_TYPE, seen)
        wanted = f"{NAME}.{SERVICE_TYPE}"
        deadline = time.monotonic() + START_WAIT
        while wanted not in seen.added and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.2)
        info = zc.get_service_info(SERVICE_TYPE, wanted, timeout=int(WAIT * 1000)) if wanted in seen.added else None
        checks += [
            (wanted in seen.added, f"orvelle.exe is browsed as {wanted!r}: {seen.added}"),
            (info is not None and info.port == 7100, "its service points at port 7100"),
            (info is not None and info.properties == {b"v": b"1", b"name": NAME.encode()},
             f"TXT v=1 and name={NAME}: {info.properties if info else None}"),
            (info is not None and info.server == "wine-pc-orvelle.local.", f"host: {info.server if info else None}"),
            (info is not None and ADDRESS in info.parsed_addresses(),
             f"the host's address is the interface's: {info.parsed_addresses() if info else None}"),
        ]
        zc6 = Zeroconf(interfaces=[ADDRESS_V6], ip_version=IPVersion.V6Only)
        info6 = zc6.get_service_info(SERVICE_TYPE, wanted, timeout=int(WAIT * 1000)) if wanted in seen.added else None
        zc6.close()
        checks.append((info6 is not None and info6.port == 7100, "it resolves over IPv6 too"))
        if wanted in seen.added:
            wire.clear()
            subprocess.run(["/usr/lib/wine/wine64", "wineboot", "--end-session"],
                           env=dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            checks.append((wire.goodbye(NAME, WAIT), "a goodbye when the desktop session ends"))
    finally:
        try:
            process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            # The program runs under the prefix's server, not under wine-exec's shell.
            subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=dict(os.environ, WINEPREFIX=prefix))
            process.wait()
        wire.close()
        zc.close()
    failed = [what for ok, what in checks if not ok]
    for ok, what in checks:
        print(("ok: " if ok else "FAIL: ") + what)
    if failed:
        print(open(log_path, errors="replace").read()[-3000:], file=sys.stderr)
    print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
