"""The advertisement seen by an independent browser (python3-zeroconf) on loopback.

Run only inside scripts/netns-run: it opens UDP 5353 and joins multicast groups.
Usage: live_test.py ADVERTISE_PROBE
"""
import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time

from zeroconf import (DNSIncoming, IPVersion, ServiceBrowser, ServiceListener, Zeroconf,
                      ZeroconfServiceTypes)

SERVICE_TYPE = "_orvelle._tcp.local."
# Every wait ends as soon as what it waits for is seen: the bound only catches a hang.
TIMEOUT = 30.0


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


class Events(ServiceListener):
    def __init__(self):
        self.cond = threading.Condition()
        self.seen = []

    def _add(self, kind, name):
        with self.cond:
            self.seen.append((kind, name))
            self.cond.notify_all()

    def add_service(self, zc, type_, name):
        self._add("add", name)

    def remove_service(self, zc, type_, name):
        self._add("remove", name)

    def update_service(self, zc, type_, name):
        pass

    def present(self):
        names = set()
        for kind, name in self.seen:
            (names.add if kind == "add" else names.discard)(name)
        return names

    def wait_until_present(self, wanted):
        deadline = time.monotonic() + TIMEOUT
        with self.cond:
            while self.present() != wanted:
                left = deadline - time.monotonic()
                if left <= 0:
                    fail(f"present {self.present()}, wanted {wanted}; seen {self.seen}")
                self.cond.wait(left)

    def wait_for(self, kind, name):
        deadline = time.monotonic() + TIMEOUT
        with self.cond:
            while (kind, name) not in self.seen:
                left = deadline - time.monotonic()
                if left <= 0:
                    fail(f"no {kind} of {name!r}; seen {self.seen}")
                self.cond.wait(left)


class Probe:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.answers.put(line.strip())

    def command(self, line):
        """The probe's answer to one command line; no answer within the bound is a hang."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        try:
            return self.answers.get(timeout=TIMEOUT)
        except queue.Empty:
            fail(f"no answer to {line!r}")


def legacy_packet(query_id):
    labels = b"".join(bytes([len(p)]) + p.encode() for p in SERVICE_TYPE.strip(".").split("."))
    return struct.pack("!HHHHHH", query_id, 0, 1, 0, 0, 0) + labels + b"\0" + struct.pack("!HH", 12, 1)


def legacy_asker(address="127.0.0.1"):
    asker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    asker.bind((address, 0))
    asker.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    return asker


def legacy_query(query_id, address="127.0.0.1", again_every=TIMEOUT):
    """A plain DNS query from an ephemeral port, sent to the group: the answer must come back by unicast.
    Sent again every `again_every` seconds, as a resolver does, until TIMEOUT."""
    asker = legacy_asker(address)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        asker.sendto(legacy_packet(query_id), ("224.0.0.251", 5353))
        asker.settimeout(min(again_every, max(0.01, deadline - time.monotonic())))
        try:
            data, _ = asker.recvfrom(9000)
            asker.close()
            return DNSIncoming(data)
        except socket.timeout:
            continue
    fail("no answer to a legacy unicast query")


def legacy_flood():
    """Thousands of legacy queries from one source, with twenty from another host among them: the
    other host is answered every time, the flooding source at most at its budget's rate."""
    flood = legacy_asker()
    flood.setblocking(False)
    packet = legacy_packet(0x7777)
    started = time.monotonic()
    for i in range(20):
        for _ in range(500):
            try:
                flood.sendto(packet, ("224.0.0.251", 5353))
            except BlockingIOError:
                pass
        reply = legacy_query(0x5000 + i, "127.0.0.2", again_every=1.0)
        if reply.id != 0x5000 + i:
            fail(f"the other host's query {i} got id {reply.id:#x}")
    elapsed = time.monotonic() - started
    time.sleep(0.5)
    answers = 0
    while True:
        try:
            flood.recvfrom(9000)
            answers += 1
        except BlockingIOError:
            break
    # Its burst of 20 and 10 a second: bounded by the time the run took, however slow.
    bound = 20 + 10 * (elapsed + 1.5)
    if answers > bound:
        fail(f"{answers} answers to 10,000 queries from one source in {elapsed:.1f} s (at most {bound:.0f})")


def main():
    probe = Probe(sys.argv[1])
    zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    events = Events()
    ServiceBrowser(zc, SERVICE_TYPE, listener=events)

    if probe.command("name Office PC") != "advertised Office PC":
        fail("first advertisement failed")
    events.wait_for("add", "Office PC." + SERVICE_TYPE)

    info = zc.get_service_info(SERVICE_TYPE, "Office PC." + SERVICE_TYPE, timeout=int(TIMEOUT * 1000))
    if info is None:
        fail("the service did not resolve")
    if info.port != 7100:
        fail(f"port {info.port}")
    if info.server != "office-pc-orvelle.local.":
        fail(f"host {info.server}")
    if info.properties != {b"v": b"1", b"name": b"Office PC"}:
        fail(f"TXT {info.properties}")
    if "127.0.0.1" not in info.parsed_addresses():
        fail(f"addresses {info.parsed_addresses()}")

    types = ZeroconfServiceTypes.find(zc=zc, timeout=3)
    if SERVICE_TYPE not in types:
        fail(f"service type enumeration gave {types}")

    reply = legacy_query(0x4321)
    if reply.id != 0x4321 or not reply.is_response():
        fail(f"legacy reply id {reply.id:#x}")
    if not any(a.name == SERVICE_TYPE and getattr(a, "alias", None) == "Office PC." + SERVICE_TYPE
               for a in reply.answers):
        fail(f"legacy reply answers {reply.answers}")
    if any(a.ttl > 10 for a in reply.answers):
        fail("legacy reply lifetimes above 10 s")
    legacy_flood()

    # A new interface with IPv4 and IPv6 addresses: the responder finds it when it looks
    # again and answers there too. A tap device without a reader carries nothing out of the
    # namespace, but loops multicast back to local sockets (loopback does not for IPv6).
    for command in (["ip", "tuntap", "add", "orv0", "mode", "tap"],
                    ["ip", "link", "set", "orv0", "multicast", "on", "up"],
                    ["ip", "-6", "addr", "add", "fd00::1/64", "dev", "orv0", "nodad"],
                    ["ip", "addr", "add", "10.77.0.1/24", "dev", "orv0"]):
        subprocess.run(command, check=True)
    zc6 = Zeroconf(interfaces=["fd00::1"], ip_version=IPVersion.V6Only)
    info = zc6.get_service_info(SERVICE_TYPE, "Office PC." + SERVICE_TYPE, timeout=int(TIMEOUT * 1000) + 4000)
    if info is None:
        fail("the service did not resolve over IPv6 on the new interface")
    if "fd00::1" not in info.parsed_addresses() or info.port != 7100:
        fail(f"over IPv6: addresses {info.parsed_addresses()}, port {info.port}")
    zc6.close()

    if probe.command("name Lab's PC (2)") != "advertised Lab's PC (2)":
        fail("rename failed")
    events.wait_for("remove", "Office PC." + SERVICE_TYPE)
    events.wait_for("add", "Lab's PC (2)." + SERVICE_TYPE)
    info = zc.get_service_info(SERVICE_TYPE, "Lab's PC (2)." + SERVICE_TYPE, timeout=int(TIMEOUT * 1000))
    if info is None or info.server != "lab-s-pc--2-orvelle.local.":
        fail(f"renamed service resolved as {info}")

    # Two renames in a row: only the last name stays.
    probe.command("name Den A")
    probe.command("name Den B")
    events.wait_until_present({"Den B." + SERVICE_TYPE})
    if probe.command("name Den B") != "advertised Den B":
        fail("same name")

    # A long name: the instance keeps all 60 characters, the host label is cut to 63 bytes.
    long_name = "Long PC " + "x" * 52
    if probe.command("name " + long_name) != "advertised " + long_name:
        fail("a 60-character name was not advertised")
    events.wait_until_present({long_name + "." + SERVICE_TYPE})
    info = zc.get_service_info(SERVICE_TYPE, long_name + "." + SERVICE_TYPE, timeout=int(TIMEOUT * 1000))
    if info is None:
        fail("the 60-character name did not resolve")
    want_host = ("long-pc-" + "x" * 52)[:55] + "-orvelle.local."
    if info.server != want_host or len(info.server.split(".")[0]) != 63:
        fail(f"host {info.server!r}, wanted {want_host!r}")
    if "127.0.0.1" not in info.parsed_addresses():
        fail(f"the cut host name has addresses {info.parsed_addresses()}")
    probe.command("name Den C")
    events.wait_until_present({"Den C." + SERVICE_TYPE})
    if probe.command("quit") != "stopped":
        fail("quit")
    events.wait_until_present(set())
    probe.process.wait(timeout=TIMEOUT)
    zc.close()
    print("ok")


if __name__ == "__main__":
    if not os.environ.get("ORVELLE_IN_NETNS"):
        fail("run inside scripts/netns-run")
    main()
