#!/usr/bin/env python3
"""A stand-in for the product site's update feed on loopback, one answer per path."""
import http.server
import os
import sys
import threading

ANSWERS = {
    "/newer.json": (200, b'{"version": "0.2.1"}\n'),
    "/same.json": (200, b'{"version":"0.2.0"}'),
    "/older.json": (200, b'{"version":"0.1.9"}'),
    "/malformed.json": (200, b'{"version": "0.2.1"'),
    "/huge.json": (200, b'{"version":"0.2.1","pad":"' + b"x" * (4 << 20) + b'"}'),
    "/missing.json": (404, b"not here"),
}
# /slow.json answers only once /release.json was asked for.
released = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/moved.json":
            self.send_response(302)
            self.send_header("Location", "/newer.json")
            self.end_headers()
            return
        if self.path == "/release.json":
            released.set()
        if self.path == "/slow.json":
            released.wait()
        status, body = ANSWERS.get(self.path, (200, b'{"version":"0.2.1"}'))
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
