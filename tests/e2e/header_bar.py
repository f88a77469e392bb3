#!/usr/bin/python3
"""The header bar over the waiting screen: the mark, "Settings", and the update badges."""
import json
import sys
import time

import qa_run
from qa_run import Checks, clusters, hexc, near, runs

qa_run.ensure_xvfb()
program = sys.argv[1]
checks = Checks()
BG = hexc(0x0D0F12)
LINE = hexc(0x2A2F37)
W, H = qa_run.WINDOW
CY = 36
not_bg = lambda p: not near(p, BG, 4)


def settings(**update):
    return json.dumps({"firewall_explained": True, "update": dict({"checked": int(time.time())}, **update)})


def badge(image):
    """The badge's drawn stretch between the name and the Settings button (ends 68 from the right)."""
    found = clusters(runs(image, y=CY, predicate=not_bg, start=200, end=W - 61), 24)
    return found[-1] if found else None


run = qa_run.Run(program, f"shot:@plain; click:{W - 40},{CY}; wait:3; shot:@settings", settings=settings())
try:
    plain = run.shot("plain")
    mark = [(x, y) for x in range(28, 52) for y in range(24, 48) if not_bg(plain.getpixel((x, y)))]
    checks.check(len(mark) > 40, f"the mark is drawn ({len(mark)} pixels)")
    checks.check(bool(runs(plain, y=CY, predicate=not_bg, start=W - 60, end=W - 20)), "the Settings button is drawn")
    checks.check(badge(plain) is None, "no badge without news")
    opened = run.shot("settings")
    checks.check(runs(opened, y=H - 56, predicate=lambda p: near(p, LINE, 3)) == [(0, W - 1)],
                 "\"Settings\" opens the settings view")
finally:
    run.close()

for case, update, url in (("newer version", {"latest": "0.10.0", "seen": "0.2.0"}, "https://www.orvelle.io/orvelle/help#update"),
                          ("news of this version", {"seen": "0.1.9"}, "https://www.orvelle.io/orvelle/help#whats-new")):
    first = qa_run.Run(program, "shot:@before", settings=settings(**update))
    try:
        found = badge(first.shot("before"))
    finally:
        first.close()
    checks.check(found is not None and W - 68 - 22 <= found[1] <= W - 68 - 14, f"{case}: a badge ending 68 from the right: {found}")
    if not found:
        continue
    run = qa_run.Run(program, f"click:{(found[0] + found[1]) // 2},{CY}; wait:3; shot:@after", settings=settings(**update))
    try:
        checks.check(run.log("xdg-open") == [url], f"{case}: the badge opens {url}: {run.log('xdg-open')}")
        after = badge(run.shot("after"))
        if case == "newer version":
            checks.check(after is not None, f"{case}: the badge stays")
        else:
            checks.check(after is None, f"{case}: the badge goes once clicked")
    finally:
        run.close()

# A saved version that is not newer, or not a version, shows no Update badge.
for latest in ("0.2.0", "0.1.9", "0.2.0.1", "beta"):
    run = qa_run.Run(program, "shot:@plain", settings=settings(latest=latest, seen="0.2.0"))
    try:
        checks.check(badge(run.shot("plain")) is None, f"latest {latest}: no badge")
    finally:
        run.close()
checks.finish()
