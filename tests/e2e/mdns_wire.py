"""What the DNS-SD end-to-end tests share: a browser's record of the services added, and
every mDNS response seen on one interface, for the goodbyes."""
import socket
import threading

from zeroconf import DNSIncoming, ServiceListener
from zeroconf.const import _TYPE_PTR, _TYPE_SRV

SERVICE_TYPE = "_orvelle._tcp.local."


class Seen(ServiceListener):
    def __init__(self):
        self.added = []

    def add_service(self, zc, type_, name):
        self.added.append(name)

    def remove_service(self, zc, type_, name):
        pass

    def update_service(self, zc, type_, name):
        pass


class Wire:
    """Every mDNS response that reaches the group on the interface with `address`, parsed."""

    def __init__(self, address):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        self.sock.bind(("", 5353))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                             socket.inet_aton("224.0.0.251") + socket.inet_aton(address))
        self.sock.settimeout(0.2)
        self.cond = threading.Condition()
        self.records = []
        self.stopped = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while not self.stopped:
            try:
                data, _ = self.sock.recvfrom(9000)
            except socket.timeout:
                continue
            except OSError:
                return
            message = DNSIncoming(data)
            if not message.valid or not message.is_response():
                continue
            with self.cond:
                self.records.extend(message.answers)
                self.cond.notify_all()

    def clear(self):
        with self.cond:
            self.records = []

    def goodbye(self, instance, wait):
        """Whether the PTR and SRV records of the instance came with TTL 0 within `wait` seconds."""
        full = f"{instance}.{SERVICE_TYPE}"

        def found():
            ptr = any(r.type == _TYPE_PTR and r.name == SERVICE_TYPE and r.alias == full and r.ttl == 0
                      for r in self.records)
            srv = any(r.type == _TYPE_SRV and r.name == full and r.ttl == 0 for r in self.records)
            return ptr and srv

        with self.cond:
            return self.cond.wait_for(found, wait)

    def close(self):
        self.stopped = True
        self.sock.close()
