#!/usr/bin/env python3
"""Plays the PC for one connection on 127.0.0.1:PORT: checks the Hello text, accepts, and
writes the access units of the video messages to OUT as an H.264 byte stream."""
import socket
import struct
import sys

port, expected_hello, out_path = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(1)
print("ready", flush=True)
conn, _ = server.accept()
stream = conn.makefile("rb")


def read(n):
    data = stream.read(n)
    if len(data) != n:
        sys.exit(f"stream ended after {len(data)} of {n} bytes")
    return data


if read(4) != b"QXM1":
    sys.exit("bad magic")
(length,) = struct.unpack(">H", read(2))
hello = read(length)
if hello != expected_hello:
    sys.exit(f"unexpected hello {hello!r}")
conn.sendall(b"\x00")
last_time = None
with open(out_path, "wb") as out:
    while True:
        kind, size = struct.unpack(">BI", read(5))
        payload = read(size)
        if kind == 9:
            break
        if kind != 1:
            sys.exit(f"unexpected message type {kind}")
        (time_us,) = struct.unpack(">Q", payload[:8])
        if last_time is not None and time_us - last_time not in (33333, 33334):
            sys.exit(f"time stamps {last_time} then {time_us}")
        last_time = time_us
        out.write(payload[8:])
print("end", flush=True)
