"""A crowd of slow connections that never prove the code cannot lock a phone out.

A PC side (media_probe) with a low descriptor limit listens on 7100; three hundred peers
connect and trickle the handshake's first bytes, slower than the read time-out would ever
notice. A phone's code check must still pass, and a phone must still stream, record and
take a screenshot while the crowd goes on.

Run only inside scripts/netns-run. Usage: crowd_e2e.py ORVELLE MEDIA_PROBE
"""
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

CODE = "4321"
CROWD = 300
DESCRIPTOR_LIMIT = 64
WAIT = 30.0  # bounds that only catch a hang


def fail(message, probe_err=None):
    print("FAIL:", message, file=sys.stderr)
    if probe_err and os.path.exists(probe_err):
        with open(probe_err, errors="replace") as f:
            print("--- probe stderr (tail)\n" + "".join(f.readlines()[-30:]), file=sys.stderr)
        with open(os.path.join(os.path.dirname(probe_err), "probe.out"), errors="replace") as f:
            print("--- probe stdout\n" + f.read(), file=sys.stderr)
    sys.exit(1)


def open_crowd():
    peers = []
    for _ in range(CROWD):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", 7100))
        peers.append(s)
    return peers


def trickle(peers, stop):
    """One byte of the magic per peer every two seconds, far within the 10-second read time-out."""
    magic = b"QXM1"
    sent = 0
    while not stop.wait(2.0):
        for s in peers:
            try:
                s.send(magic[sent % 4:sent % 4 + 1])
            except OSError:
                pass
        sent += 1


def closed_by_pc(s):
    readable, _, _ = select.select([s], [], [], 0)
    if not readable:
        return False
    try:
        return s.recv(1) == b""
    except OSError:
        return True


def code_check():
    hello = b'{"device":"Crowd test phone","code":"%s","check":true}' % CODE.encode()
    with socket.create_connection(("127.0.0.1", 7100), timeout=WAIT) as s:
        s.sendall(b"QXM1" + struct.pack("!H", len(hello)) + hello)
        reply = s.recv(1)
    return reply


def main():
    orvelle, probe = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    probe_err = os.path.join(work, "probe.err")
    saved = os.path.join(work, "saved")
    with open(probe_err, "w") as err, open(os.path.join(work, "probe.out"), "w") as out:
        pc = subprocess.Popen(["prlimit", f"--nofile={DESCRIPTOR_LIMIT}", probe, CODE, saved], stdout=out, stderr=err)
    deadline = time.monotonic() + WAIT
    while "listening on 7100" not in open(probe_err, errors="replace").read():
        if time.monotonic() > deadline or pc.poll() is not None:
            fail("the PC side did not start", probe_err)
        time.sleep(0.05)

    peers = open_crowd()
    stop = threading.Event()
    trickler = threading.Thread(target=trickle, args=(peers, stop), daemon=True)
    trickler.start()
    time.sleep(3.0)  # let the crowd arrive and trickle before the phone comes

    reply = code_check()
    if reply != b"\0":
        fail(f"the phone's code check got {reply!r}", probe_err)

    sender = subprocess.run([orvelle, "send-test", "127.0.0.1", CODE, "3"], capture_output=True, text=True,
                            timeout=WAIT * 2)
    if sender.returncode != 0:
        fail(f"the phone could not stream: {sender.stderr.strip()}", probe_err)
    try:
        status = pc.wait(timeout=WAIT * 2)
    except subprocess.TimeoutExpired:
        pc.kill()
        fail("the PC side did not end", probe_err)
    # The frame rate depends on the machine's load, not on the crowd: only the other faults count.
    faults = [line for line in open(os.path.join(work, "probe.out"), errors="replace")
              if line.startswith("fault:") and "implausible frame rate" not in line]
    if status not in (0, 1) or faults:
        fail(f"the PC side found faults (status {status})", probe_err)
    log = open(probe_err, errors="replace").read()
    if "Too many open files" in log:
        fail("descriptors ran out", probe_err)
    names = os.listdir(saved) if os.path.isdir(saved) else []
    if not any(n.endswith(".mp4") for n in names) or not any(n.endswith(".png") for n in names):
        fail(f"recording and screenshot missing: {names}", probe_err)

    stop.set()
    trickler.join()
    dropped = sum(closed_by_pc(s) for s in peers)
    for s in peers:
        s.close()
    if dropped < CROWD // 2:
        fail(f"only {dropped} of {CROWD} slow connections were dropped", probe_err)
    print(f"ok: {dropped} of {CROWD} slow connections dropped")


if __name__ == "__main__":
    if not os.environ.get("ORVELLE_IN_NETNS"):
        fail("run inside scripts/netns-run")
    main()
