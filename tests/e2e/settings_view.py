#!/usr/bin/python3
"""The settings view's frame: header, footer links, "Copy version", Escape and "Back"."""
import subprocess
import sys

import qa_run
from qa_run import Checks, clusters, hexc, near, runs

qa_run.ensure_xvfb()
program = sys.argv[1]
checks = Checks()
BG = hexc(0x0D0F12)
LINE = hexc(0x2A2F37)
W, H = qa_run.WINDOW
FOOTER_Y = H - 56
CY = H - 28
not_bg = lambda p: not near(p, BG, 4)

run = qa_run.Run(program, f"dialog:none; screen:settings; shot:@settings; click:40,{CY}; wait:5; key:Escape; shot:@closed; "
                 "screen:settings; click:40,36; wait:3; shot:@back")
try:
    shot = run.shot("settings")
    line = runs(shot, y=FOOTER_Y, predicate=lambda p: near(p, LINE, 3))
    checks.check(line == [(0, W - 1)], f"the footer line runs across the window: {line}")
    checks.check(bool(runs(shot, x=40, predicate=not_bg, start=20, end=52)), "the Back icon is drawn")
    checks.check(bool(runs(shot, y=36, predicate=not_bg, start=70, end=200)), "the title is drawn")
    links = clusters(runs(shot, y=CY, predicate=not_bg, start=20, end=W // 2), 20)
    checks.check(len(links) == 3 and links[0][0] >= 36, f"the three footer links are drawn from x 20: {links}")
    version = runs(shot, y=CY, predicate=not_bg, start=W // 2, end=W)
    checks.check(bool(version) and version[-1][1] <= W - 28 and version[-1][1] >= W - 31,
                 f"the version text ends 28 from the right: {version[-1:]}")
    checks.check(run.log("xdg-open") == ["https://feedback.orvelle.io/feedback"],
                 f"\"Send feedback\" opens the feedback page: {run.log('xdg-open')}")
    # The footer's line runs across the whole window; the waiting screen has no such line.
    def footer_line(image):
        return [r for r in runs(image, y=FOOTER_Y, predicate=lambda p: near(p, LINE, 3)) if r[1] - r[0] > W - 40]
    checks.check(not footer_line(run.shot("closed")), "Escape closes the settings view")
    checks.check(not footer_line(run.shot("back")), "Back closes the settings view")
finally:
    run.close()

# "Privacy" and "Terms", clicked where the first run found them.
if len(links) == 3:
    clicks = "; ".join(f"click:{(a + b) // 2},{CY}; wait:5" for a, b in links[1:])
    run = qa_run.Run(program, f"dialog:none; screen:settings; {clicks}")
    try:
        checks.check(run.log("xdg-open") == ["https://www.orvelle.io/orvelle/privacy", "https://www.orvelle.io/orvelle/terms"],
                     f"\"Privacy\" and \"Terms\" open their pages: {run.log('xdg-open')}")
    finally:
        run.close()


def clipboard():
    try:
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5)
    except subprocess.TimeoutExpired:
        return None
    return out.stdout if out.returncode == 0 and out.stdout else None


# The version text is clicked near its right end; the clipboard is read while the window owns it.
run = qa_run.Run(program, f"dialog:none; screen:settings; click:{W - 34},{CY}; wait:600", poll=clipboard)
try:
    checks.check(run.polled == "Orvelle 0.2.0 (156) · Linux · direct", f"Copy version: {run.polled!r}")
finally:
    run.close()


def boxes(stderr):
    """Each "boxes" command's boxes by name: (x0, y0, x1, y1)."""
    blocks, current = [], None
    for line in stderr.splitlines():
        if line == "qa: boxes":
            current = {}
            blocks.append(current)
        elif line.startswith("qa: box ") and current is not None:
            fields = line[len("qa: box "):].split("\t")
            if fields[0] == "focus":
                current["focus"] = fields[1]
            elif len(fields) >= 4:
                current[fields[1]] = tuple(float(v) for v in fields[3].split(","))
        elif current is not None and line.startswith("qa: "):
            current = None
    return blocks


# A short window: the scroll bar's thumb drags the content, a click on the track pages, and
# Tab onto a row out of sight scrolls it into view.
run = qa_run.Run(program, "dialog:none; size:560,420; wait:8; screen:settings; wait:3; boxes; "
                 "drag:546,90,546,160; wait:3; boxes; drag:546,160,546,40; wait:3; click:546,300; wait:3; boxes; "
                 "drag:546,300,546,40; wait:3; " + "; ".join(["key:Tab"] * 10) + "; wait:3; boxes")
try:
    top, dragged, paged, tabbed = (boxes(run.stderr) + [{}] * 4)[:4]
    content = top.get("settings-content")
    checks.check(bool(top.get("settings/scroll-bar")), f"a short window shows the scroll bar: {top.get('settings/scroll-bar')}")
    card = lambda b: b.get("card/App", (0, 0, 0, 0))[1]
    checks.check(card(dragged) < card(top), f"dragging the thumb scrolls the content: {card(top)} -> {card(dragged)}")
    checks.check(card(paged) < card(top), f"a click on the track below the thumb pages down: {card(top)} -> {card(paged)}")
    focused = tabbed.get(tabbed.get("focus", ""))
    checks.check(tabbed.get("focus", "").startswith("prefs/toggle@"), f"ten Tabs reach Start with Windows: {tabbed.get('focus')}")
    checks.check(bool(content and focused and content[1] <= focused[1] and focused[3] <= content[3]),
                 f"Tab onto Start with Windows brings its row into view: {focused} in {content}")
finally:
    run.close()
checks.finish()
