#!/usr/bin/python3
"""The showing screen: the fake picture fitted and turned four ways, the bar and its
controls, full screen, the toast and its "Open folder"."""
import sys

import qa_run
from qa_run import Checks, clusters, hexc, near, over, runs

qa_run.ensure_xvfb()
program = sys.argv[1]
checks = Checks()
W, H = qa_run.WINDOW
BG = hexc(0x0D0F12)
BLACK = (0, 0, 0)
TOOLBAR = hexc(0x16191E, 240)
SURFACE_RAISED = hexc(0x1E2228)
TOOLTIP = hexc(0xF2F4F7)
RECORDING_BG = hexc(0xFF8A7A, 36)
BAR_CY = H - 20 - 56 + 28


def fake_colour(u, v, w=592, h=1280):
    """The QA driver's banded picture at texture coordinates (u, v)."""
    x, y = min(int(u * w), w - 1), min(int(v * h), h - 1)
    return ((8 * y // h) * 20 + 40, 120 * x // w + 60, 100 * y // h + 140)


def picture_rect(rotation, decoded=(1184, 2560), body=(W, H)):
    """The fitted picture's rectangle (left, top, width, height) on the screen."""
    dw, dh = (decoded[1], decoded[0]) if rotation % 2 else decoded
    s = min(body[0] / dw, body[1] / dh)
    w, h = s * dw, s * dh
    return ((body[0] - w) / 2, (body[1] - h) / 2, w, h)


def screen_point(u, v, rotation):
    """Where texture point (u, v) lands: texture corner j sits on screen corner (j + r) mod 4."""
    x, y, w, h = picture_rect(rotation)
    screen = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    c = [screen[(j + rotation) % 4] for j in range(4)]
    weights = [(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v]
    return (round(sum(wt * p[0] for wt, p in zip(weights, c))), round(sum(wt * p[1] for wt, p in zip(weights, c))))


def upright_at(x, y):
    """The upright picture's colour at a screen point (black outside it)."""
    px, py, w, h = picture_rect(0)
    if not (px <= x < px + w and py <= y < py + h):
        return BLACK
    return fake_colour((x - px) / w, (y - py) / h)


def chip_colour(x, y):
    return over(RECORDING_BG, 36, over(TOOLBAR, 240, upright_at(x, y)))


# Band centres, away from the edges where filtering blends neighbours.
SAMPLES = [(0.2, 0.0625), (0.8, 0.4375), (0.5, 0.8125), (0.1, 0.9375), (0.9, 0.1875)]

run = qa_run.Run(program, "dialog:none; fake; shot:@nobar; bar; wait:10; shot:@r0; turn:1; shot:@r1; turn:2; shot:@r2; "
                 "turn:3; shot:@r3; turn:0; rec:on; shot:@rec; rec:off; saved; shot:@toast; wait:200; "
                 "shot:@toastgone; fake:off; shot:@off; fake:connecting; shot:@connecting; "
                 "fake:landscape; shot:@landscape; fake; size:560,420; wait:10; shot:@small")
try:
    for r in range(4):
        shot = run.shot(f"r{r}")
        for u, v in SAMPLES:
            p = screen_point(u, v, r)
            if p[1] > H - 90:  # under the bar
                continue
            checks.colour(shot, p, fake_colour(u, v), f"turn {r}: texture point ({u}, {v})", tolerance=8)
    checks.colour(run.shot("r0"), (100, 320), BLACK, "margins beside the upright picture are black")
    checks.colour(run.shot("r1"), (450, 40), BLACK, "margins above the turned picture are black")

    nobar = run.shot("nobar")
    under_bar = (450, BAR_CY - 24)
    checks.colour(nobar, under_bar, fake_colour(0.5, (BAR_CY - 24) / H), "no bar without pointer movement", 8)
    r0 = run.shot("r0")
    checks.colour(r0, under_bar, over(TOOLBAR, 240, fake_colour(0.5, (BAR_CY - 24) / H)), "\"bar\" shows the bar", 8)

    # The bar's extent and its two divider lines locate the controls for the next runs.
    in_bar = [x for x in range(W) if near(r0.getpixel((x, BAR_CY)), TOOLBAR, 18)]
    left, right = min(in_bar), max(in_bar)
    row = BAR_CY - 12
    lines = clusters([(x, x) for x in range(left + 4, right - 4)
                      if sum(r0.getpixel((x, row))) > sum(over(TOOLBAR, 240, nobar.getpixel((x, row)))) + 30], 2)
    checks.check(len(lines) == 2, f"two divider lines in the bar: {lines}")
    line1, line2 = lines[0][0], lines[-1][0]
    # Three buttons on a 44-point step and the record slot, as wide as the timer chip, between them.
    slot = line2 - line1 - (13 + 3 * 44 + 4 + 8)
    checks.check(40 <= slot <= 90, f"three toolbar buttons and the record slot between the dividers: {slot}")
    checks.check(abs((left + right) / 2 - W / 2) <= 2 and H - 20 - 56 <= BAR_CY, "the bar is centred")
    on_top_x, shot_x = line1 + 13 + 20, line1 + 13 + 44 + 20
    rec_x, full_x = line1 + 13 + 88 + slot / 2, line1 + 13 + 88 + slot + 4 + 20

    rec = run.shot("rec")
    chip = (line1 + 13 + 88 + 3, BAR_CY - 13)
    checks.colour(rec, chip, chip_colour(*chip),
                  "the timer chip replaces the record button", 8)
    checks.colour(run.shot("toast"), (450, 19), SURFACE_RAISED, "the toast is drawn at the top")
    gone = run.shot("toastgone")
    checks.check(not near(gone.getpixel((450, 19)), SURFACE_RAISED, 6), "the toast goes after its time")
    checks.colour(run.shot("connecting"), (200, 320), BG, "a connecting phone without a picture shows no picture")
    checks.colour(run.shot("off"), (200, 320), BG, "no phone: the waiting screen")
    # Another size replaces the texture: the landscape picture fills the width.
    landscape = run.shot("landscape")
    lx, ly, lw, lh = picture_rect(0, decoded=(2560, 1184))
    for u, v in SAMPLES[:3]:
        p = (round(lx + u * lw), round(ly + v * lh))
        checks.colour(landscape, p, fake_colour(u, v, 1280, 592), f"landscape: texture point ({u}, {v})", tolerance=8)
    small = run.shot("small")
    row = small.size[1] - 20 - 28 - 12  # above the texts, which run past the bar's right edge
    checks.check(small.size == (560, 420), f"the window was made smaller: {small.size}")
    # The bar is as wide as what it draws: the status text gives way, and no empty stretch
    # is left at its right end.
    in_small = [x for x in range(small.size[0]) if near(small.getpixel((x, row)), TOOLBAR, 3)]
    checks.check(in_small and in_small[0] >= 12 and in_small[-1] <= small.size[0] - 13
                 and abs((in_small[0] + in_small[-1]) / 2 - small.size[0] / 2) <= 2,
                 f"a narrow body's bar keeps 12 from the edges, centred: {in_small[:1]}..{in_small[-1:]}")
    toast_row = run.shot("toast")
    toast_right = max(x for x in range(W) if near(toast_row.getpixel((x, 19)), SURFACE_RAISED, 6))
finally:
    run.close()

run = qa_run.Run(program, f"dialog:none; fake; move:450,300; wait:12; shot:@moved; wait:150; shot:@faded; bar; wait:10; "
                 f"move:{shot_x},{BAR_CY}; shot:@tip; click:{full_x},{BAR_CY}; wait:10; shot:@full; key:Escape; "
                 f"wait:10; shot:@windowed; dblclick:{left + 20},{BAR_CY}; wait:10; shot:@bardouble; "
                 f"dblclick:450,300; wait:10; shot:@picturedouble; dblclick:450,300; wait:10; shot:@back; "
                 f"click:{on_top_x},{BAR_CY}; move:450,300; shot:@ontop; click:{rec_x},{BAR_CY}; move:450,300; shot:@recording")
try:
    probe = (450, BAR_CY - 24)
    checks.colour(run.shot("moved"), probe, over(TOOLBAR, 240, fake_colour(0.5, probe[1] / H)), "pointer movement shows the bar", 8)
    checks.colour(run.shot("faded"), probe, fake_colour(0.5, probe[1] / H), "the bar fades 2 s after the pointer stops", 8)
    checks.colour(run.shot("tip"), (shot_x, BAR_CY - 20 - 10 - 3), TOOLTIP, "a tooltip above the hovered button")
    checks.check(run.shot("full").size == qa_run.SCREEN, f"the full-screen button fills the screen: {run.shot('full').size}")
    checks.check(run.shot("windowed").size == qa_run.WINDOW, "Escape leaves full screen")
    checks.check(run.shot("bardouble").size == qa_run.WINDOW, "a double click on the bar does not toggle full screen")
    checks.check(run.shot("picturedouble").size == qa_run.SCREEN, "a double click on the picture enters full screen")
    checks.check(run.shot("back").size == qa_run.WINDOW, "and another leaves it")
    ontop = run.shot("ontop")
    checks.check(sum(ontop.getpixel((on_top_x - 16, BAR_CY - 16))) > sum(TOOLBAR) + 20,
                 "\"Always on top\" stays highlighted while on")
    checks.colour(run.shot("recording"), (rec_x - 17, BAR_CY - 13), chip_colour(rec_x - 17, BAR_CY - 13),
                  "\"Record\" turns into the timer chip", 8)
finally:
    run.close()

# "Open folder": the file manager on the session bus shows the file selected, or its folder
# once the file is gone; without a file manager there, xdg-open opens the folder.
SHOT_FILE = "Pictures/Orvelle/Orvelle 2026-10-29 14.05.09.png"
# On the waiting screen the toast stands below the header (72 points), 44 high.
script = f"dialog:none; saved; wait:2; click:{toast_right - 20},94; wait:2000"
for case, files, services in (("file", [SHOT_FILE], ["file-manager"]), ("deleted", [], ["file-manager"]),
                              ("no file manager", [SHOT_FILE], [])):
    box = {}
    poll = lambda: box["run"].log("xdg-open") or box["run"].bus_calls()
    run = qa_run.Run.__new__(qa_run.Run)
    box["run"] = run
    qa_run.Run.__init__(run, program, script, {}, files, poll, services=services)
    try:
        folder = f"{run.home}/Pictures/Orvelle"
        calls, xdg = run.bus_calls(), run.log("xdg-open")
        if case == "no file manager":
            checks.check(xdg == [folder] and not calls, f"{case}: the folder is opened: {xdg} {calls}")
        else:
            method, uri = (("ShowItems", "file://" + folder + "/Orvelle%202026-10-29%2014.05.09.png") if case == "file"
                           else ("ShowFolders", "file://" + folder))
            checks.check(calls == [{"method": method, "uris": [uri], "startup_id": ""}] and not xdg,
                         f"{case}: {method} with {uri}: {calls} {xdg}")
    finally:
        run.close()
checks.finish()
