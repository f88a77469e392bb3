#!/usr/bin/python3
"""Every screen at 560 x 420, 640 x 520, 720 x 560 and 900 x 640 in English, German, French and
Japanese, and in German at 1.5 and Japanese at 2 pixels per point: the boxes the widgets and
texts report (QA "boxes", in points) do not overlap, none leaves its card, bar or the window,
and no wrapped text breaks inside a word. The boxes are what was drawn, so the checks hold
whatever the fonts measure."""
import json
import os
import shutil
import socket
import struct
import sys
import threading
import time

import layout_checks
import qa_run
from qa_run import Checks

qa_run.ensure_xvfb(qa_run.SCALED_SCREEN)
program = sys.argv[1]
checks = Checks()
SIZES = [(560, 420), (640, 520), (720, 560), (900, 640)]
LANGUAGES = ["en", "de", "fr", "ja"]
# (language, pixels per point): each language once at one, two of them again at a display scale.
PASSES = [(language, 1) for language in LANGUAGES] + [("de", 1.5), ("ja", 2)]
LONG_SSID = "Wohngemeinschaft-Obergeschoss-5G"
LONG_NAME = "Arbeitszimmer-Rechner-im-Obergeschoss-links"
# Which states each size and language is shown in: (name, commands that set it up).
STATES = [
    ("waiting", "dialog:none; screen:waiting; fake:off; notice:none; blocked:off; ssid:none"),
    ("long-names", f"ssid:{LONG_SSID}; name:{LONG_NAME}; notice:wrong"),
    ("banner", "notice:none; blocked:on"),
    ("floating", "blocked:off; notice:lost"),
    ("connecting", "notice:none; fake:connecting"),
    ("showing", "fake; bar; rec:on; saved"),
    ("settings", "rec:off; fake:off; name:Desk; screen:settings"),
    ("settings-end", "scroll:300,300,40"),
    ("firewall", "screen:waiting; dialog:firewall"),
]
KEEP = os.environ.get("ORVELLE_LAYOUT_SHOTS")  # a folder to keep the screenshots in


def expect(ok, message):
    # Thousands of boxes pass: only the faults are printed.
    if not ok:
        checks.check(False, message)


def check_frame(label, lines, size):
    layout_checks.check_frame(expect, label, lines, size)


for language, scale in PASSES:
    tag = language if scale == 1 else f"{language}-{round(scale * 100)}"  # de-150: German at 150 %
    script, labels = [f"lang:{language}"], []
    for w, h in SIZES:
        script += [f"size:{w},{h}", "wait:8"]
        for state, commands in STATES:
            label = f"{tag} {w}x{h} {state}"
            script += [commands, "wait:4", "boxes", f"shot:@{tag}-{w}x{h}-{state}"]
            labels.append((label, (w, h), f"{tag}-{w}x{h}-{state}"))
        script += ["dialog:none", "screen:waiting"]
    run = qa_run.Run(program, "; ".join(script), scale=None if scale == 1 else scale)
    try:
        blocks = qa_run.boxes_blocks(run.stderr)
        checks.check(len(blocks) == len(labels), f"{tag}: one box list per state ({len(blocks)} of {len(labels)})")
        for (label, size, shot), lines in zip(labels, blocks):
            image = run.shot(shot)
            pixels = (round(size[0] * scale), round(size[1] * scale))
            checks.check(image.size == pixels, f"{label}: the window is {pixels} pixels: {image.size}")
            check_frame(label, lines, size)
            if KEEP:
                os.makedirs(KEEP, exist_ok=True)
                shutil.copy(os.path.join(run.shots, shot + ".png"), KEEP)
    finally:
        run.close()


def send_wrong_code(device, stop):
    """A phone with a very long name proves a wrong code, as soon as the window listens."""
    hello = json.dumps({"device": device, "code": "9999"}).encode()
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", 7100), timeout=5) as conn:
                conn.sendall(b"QXM1" + struct.pack(">H", len(hello)) + hello)
                conn.recv(1)
                return
        except OSError:
            time.sleep(0.1)


# A name from outside is shown shortened: a 60,000-character device name with a wrong code
# takes one line of the notice, and the code stays in sight.
stop = threading.Event()
sender = threading.Thread(target=send_wrong_code, args=("W" * 60000, stop), daemon=True)
sender.start()
script = ["dialog:none", "size:560,420"] + ["wait:120", "boxes"] * 12 + ["shot:@long-device"]
run = qa_run.Run(program, "; ".join(script), settings=json.dumps({"firewall_explained": True}),
                 config_files={"code.txt": "1234"})
stop.set()
try:
    blocks = qa_run.boxes_blocks(run.stderr)
    shown = [b for b in blocks if any(line.split("\t")[1] == "top-card" for line in b if line.startswith("item"))]
    checks.check(bool(shown), f"the wrong code's notice is shown ({len(blocks)} box lists)")
    if shown:
        check_frame("long device name", shown[-1], (560, 420))
        card = next(line for line in shown[-1] if line.split("\t")[1] == "top-card").split("\t")[3]
        top, bottom = float(card.split(",")[1]), float(card.split(",")[3])
        checks.check(bottom - top < 120, f"the notice keeps to its lines: {card}")
        checks.check(any(line.split("\t")[1] == "tile/4" for line in shown[-1]), "the code's tiles are drawn")
finally:
    run.close()
checks.finish()
