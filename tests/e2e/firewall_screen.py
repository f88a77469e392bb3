#!/usr/bin/python3
"""The firewall explanation: wide and narrow layouts, and "Continue" recording the answer."""
import sys

import qa_run
from qa_run import Checks, hexc, near, runs

qa_run.ensure_xvfb()
program = sys.argv[1]
checks = Checks()
ACCENT = hexc(0xF5D547)
BG = hexc(0x0D0F12)
is_accent = lambda p: near(p, ACCENT, 10)

run = qa_run.Run(program, "dialog:firewall; shot:@wide; size:719,640; shot:@narrow; size:720,640; shot:@edge; "
                 "size:560,420; shot:@short; size:900,640; theme:light; shot:@light")
try:
    wide = run.shot("wide")
    # Continue: 48 high at the column's left (x0 + 40 for a 900 body); Allow: 36 high, 744..840.
    cont = runs(wide, x=60, predicate=is_accent)
    checks.check(len(cont) == 1 and abs(cont[0][1] - cont[0][0] + 1 - 48) <= 1, f"Continue is one 48-high button: {cont}")
    allow = runs(wide, x=758, predicate=is_accent)  # left of the label: glyphs break the run
    checks.check(len(allow) == 1 and abs(allow[0][1] - allow[0][0] + 1 - 36) <= 1, f"Allow stands beside the texts: {allow}")
    if cont and allow:
        checks.check(cont[0][0] < allow[0][1] and allow[0][0] < cont[0][1] + 60,
                     "Continue and the mock share the block's height")
    checks.colour(wide, (450, 600), BG, "the body around the block is the background")

    narrow = run.shot("narrow")
    # 719 wide: column 663 from x 28; the mock (360 wide) stands below Continue, Allow at 272..368.
    n_cont = runs(narrow, x=48, predicate=is_accent)
    n_allow = runs(narrow, x=286, predicate=is_accent)
    checks.check(len(n_cont) == 1 and len(n_allow) == 1 and n_allow[0][0] > n_cont[0][1] + 32,
                 f"narrow: Allow below Continue: {n_cont} {n_allow}")
    edge = run.shot("edge")
    e_allow = runs(edge, x=590, predicate=is_accent)  # 720 wide: mock 392..692, Allow 576..672
    checks.check(len(e_allow) == 1, f"720 wide keeps the mock beside the texts: {e_allow}")
    # A short window: the mock gives way and the texts with Continue take the middle alone,
    # leaving no half of the window empty.
    short = run.shot("short")
    rows = [y for y in range(56, short.size[1]) if any(not near(short.getpixel((x, y)), BG, 10) for x in range(28, 300, 2))]
    checks.check(short.size == (560, 420) and rows and abs((rows[0] + rows[-1]) / 2 - 210) <= 12,
                 f"short window: the texts are centred: rows {rows[:1]} to {rows[-1:]}")
    # The logo mark (24 x 24 from 28, 24) in both appearances, drawn again for the light one.
    light = run.shot("light")
    checks.colour(light, (450, 600), hexc(0xF4F5F7), "the light appearance")
    for name, image, bg in (("dark", wide, BG), ("light", light, hexc(0xF4F5F7))):
        drawn = [(x, y) for x in range(28, 52) for y in range(24, 48) if not near(image.getpixel((x, y)), bg, 10)]
        checks.check(len(drawn) > 40, f"{name}: the logo mark is drawn ({len(drawn)} pixels)")
    checks.check(runs(light, x=60, predicate=is_accent) == cont, "light: Continue in the same place")
finally:
    run.close()

# A second run clicks Continue where the first found it: the screen goes and the answer is saved.
if cont:
    y = (cont[0][0] + cont[0][1]) // 2
    run = qa_run.Run(program, f"dialog:firewall; click:80,{y}; wait:3; shot:@after")
    try:
        after = run.shot("after")
        checks.check(not runs(after, x=60, predicate=is_accent), "Continue leaves the firewall explanation")
        checks.check('"firewall_explained": true' in run.settings(), "the answer is saved in settings.json")
    finally:
        run.close()
checks.finish()
