#!/usr/bin/python3
"""Every width from 560 to 900 points in steps of 20 at heights 420, 520 and 640, in the
languages given: the waiting screen with the firewall banner, then with a floating card and a toast at once, the showing
screen's toolbar without and with a recording, and the settings. No box leaves its holder or
overlaps another, no text breaks inside a word, the card and the toast cover neither each
other nor the header's controls, no line starts with a lone guillemet or particle, and the
toolbar's boxes are the same with and without a recording."""
import sys

import layout_checks
import qa_run
from qa_run import Checks

qa_run.ensure_xvfb()
program, languages = sys.argv[1], sys.argv[2:]
checks = Checks()
SIZES = [(w, h) for h in (420, 520, 640) for w in range(560, 901, 20)]
STATES = [
    ("banner", "blocked:on"),
    ("card+toast", "blocked:off; notice:lost; saved:rec"),
    ("toolbar", "fake; bar"),
    ("recording", "rec:on"),
    ("settings", "rec:off; fake:off; screen:settings"),
]


def expect(ok, message):
    if not ok:
        checks.check(False, message)


def toolbar(lines):
    """The toolbar and its boxes; what its record slot holds (the Record icon or the timer
    chip) is left out."""
    holders, items, _ = layout_checks.parse(lines)
    boxes = {b["name"]: b["rect"] for b in list(holders.values()) + items if b["within"] == "toolbar"}
    if "toolbar" in holders:
        boxes["toolbar"] = holders["toolbar"]["rect"]
    return boxes


for language in languages:
    script, labels = [f"lang:{language}", "dialog:none", "wait:8", "pace:1"], []
    for w, h in SIZES:
        script += [f"size:{w},{h}", "wait:4"]
        for state, commands in STATES:
            script += [commands, "wait:2", "boxes"]
            labels.append((f"{language} {w}x{h} {state}", (w, h), state))
        script += ["screen:waiting"]
    run = qa_run.Run(program, "; ".join(script))
    try:
        blocks = qa_run.boxes_blocks(run.stderr)
        checks.check(len(blocks) == len(labels), f"{language}: one box list per state ({len(blocks)} of {len(labels)})")
        bars = {}
        for (label, size, state), lines in zip(labels, blocks):
            layout_checks.check_frame(expect, label, lines, size)
            names = {line.split("\t")[1] for line in lines}
            if state == "card+toast":
                expect("floating-card" in names and "toast" in names, f"{label}: the card and the toast show")
            if state in ("toolbar", "recording"):
                expect(("toolbar/recording" in names) == (state == "recording"), f"{label}: the recording shows")
                bars[state] = toolbar(lines)
            if state == "recording":
                expect(bars["toolbar"] == bars["recording"] and "toolbar/disconnect" in bars["toolbar"],
                       f"{label}: the toolbar's boxes stay as they were: {bars['toolbar']} / {bars['recording']}")
        checks.check(True, f"{language}: {len(blocks)} box lists checked")
    finally:
        run.close()
checks.finish()
