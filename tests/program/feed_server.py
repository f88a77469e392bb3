#!/usr/bin/env python3
"""A stand-in for the product site's update feed on loopback, one answer per path: over https
(the certificate and key given) and, to check that it is refused, over plain http.

Usage: feed_server.py PORT_FILE CERTIFICATE KEY; PORT_FILE gets "<https port> <http port>"."""
import http.server
import os
import ssl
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
    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.end_headers()

    def do_GET(self):
        if self.path == "/moved.json":
            return self.redirect("/newer.json")
        if self.path == "/to-plain.json":
            return self.redirect(f"http://127.0.0.1:{plain.server_address[1]}/newer.json")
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


def server():
    made = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    made.daemon_threads = True
    return made


secure, plain = server(), server()
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
secure.socket = context.wrap_socket(secure.socket, server_side=True)
threading.Thread(target=plain.serve_forever, daemon=True).start()
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(f"{secure.server_address[1]} {plain.server_address[1]}\n")
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
secure.serve_forever()
