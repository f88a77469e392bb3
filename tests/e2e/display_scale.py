#!/usr/bin/python3
"""The window at the display's pixels per point: with Xft.dpi at 144 and 192 (what desktops set
at 150 % and 200 %) it opens at 900 x 640 points in 1350 x 960 and 1800 x 1280 pixels, and
every screen is the one-pixel-per-point screen drawn with more pixels: scaled back down it looks
the same, its texts are as sharp, the QR code still reads. A change of scale while it runs (a
move to another monitor) keeps the size in points and starts the font atlas anew once."""
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageStat

import qa_run
from qa_run import Checks

qa_run.ensure_xvfb(qa_run.SCALED_SCREEN)
program = sys.argv[1]
checks = Checks()
# Scaled down to one pixel per point, a screen may differ from the one drawn there by finer
# antialiasing and glyphs hinted at another size, not by anything misplaced: a control moved by
# a few points, or the picture drawn at its pixel size, gives several times this.
MEAN_DIFFERENCE = 4.0
# Edges at least this steep, in the share of the one-pixel-per-point text's: a text baked at one
# scale and stretched has edges half to two thirds as steep, one placed between pixels about 0.6.
SHARPNESS = 0.85

STATES = [
    ("waiting", "dialog:none; wait:4"),
    ("settings", "screen:settings; wait:4"),
    ("showing", "screen:waiting; fake; bar; wait:4"),
    ("small-ja", "fake:off; lang:ja; size:560,420; wait:8"),
    ("small-de", "lang:de; screen:settings; wait:8"),
]
SIZES = {"small-ja": (560, 420), "small-de": (560, 420)}
QR_BOX = (800, 532, 876, 608)  # points, at 900 x 640


def script_for(states):
    script = []
    for name, commands in states:
        script += [commands, "boxes", f"shot:@{name}"]
    return script


def header_name_box(lines):
    """Where the waiting screen's header drew "Orvelle", in points."""
    for line in lines:
        fields = line.split("\t")
        if fields[0] == "item" and fields[1] == "header/name":
            return tuple(float(v) for v in fields[3].split(","))
    return None


def edge_steepness(image):
    """The steepest step between neighbouring pixels of each row, averaged over the rows: each
    row through a text crosses as many glyph edges at any scale."""
    grey = image.convert("L")
    w, h = grey.size
    px = grey.load()
    return sum(max(abs(px[x + 1, y] - px[x, y]) for x in range(w - 1)) for y in range(h)) / h


def decode_qr(shot, box):
    crop = shot.crop(box)
    crop = crop.resize((crop.width * 4, crop.height * 4), resample=Image.NEAREST)
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        crop.save(f.name)
        out = subprocess.run(["zbarimg", "--raw", "-q", f.name], capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


def mean_difference(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3


runs = {}
# At one pixel per point the run ends by moving to a monitor of scale 2 and back.
tail = ["screen:settings", "lang:en", "size:900,640", "wait:8", "shot:@before", "scale:2", "wait:8",
        "shot:@moved", "screen:waiting", "wait:4", "shot:@moved-waiting", "scale:system", "screen:settings", "wait:8",
        "shot:@back"]
for scale in (1, 1.5, 2):
    script = script_for(STATES) + (tail if scale == 1 else [])
    runs[scale] = qa_run.Run(program, "; ".join(script), scale=scale, config_files={"code.txt": "1234"},
                             extra_env={"ORVELLE_NAME": "Desk", "ORVELLE_LOG": "info,orvelle::gui=debug"})
try:
    base = runs[1]
    base_name = header_name_box(qa_run.boxes_blocks(base.stderr)[0])
    checks.check(base_name is not None, "the header's name is among the boxes")
    base_qr = decode_qr(base.shot("waiting"), QR_BOX)
    for scale in (1.5, 2):
        run = runs[scale]
        for name, _ in STATES:
            points = SIZES.get(name, (900, 640))
            pixels = (round(points[0] * scale), round(points[1] * scale))
            shot = run.shot(name)
            checks.check(shot.size == pixels, f"at {scale}: {name} is {pixels} pixels: {shot.size}")
            down = shot.resize(points, resample=Image.BOX)
            difference = mean_difference(down, base.shot(name))
            checks.check(difference < MEAN_DIFFERENCE,
                         f"at {scale}: {name} scaled down to {points} looks like the 1x one "
                         f"(mean difference {difference:.2f})")
        # The boxes are in points: the header lays out as at one pixel per point.
        name_box = header_name_box(qa_run.boxes_blocks(run.stderr)[0])
        checks.check(name_box is not None and base_name is not None
                     and all(abs(a - b) <= 1 for a, b in zip(name_box, base_name)),
                     f"at {scale}: the header's name is at {name_box} points, as at 1x {base_name}")
        if name_box and base_name:
            crop = [round(v * scale) for v in name_box]
            sharp = edge_steepness(run.shot("waiting").crop(crop))
            sharp_1x = edge_steepness(base.shot("waiting").crop([round(v) for v in base_name]))
            checks.check(sharp >= SHARPNESS * sharp_1x,
                         f"at {scale}: the header's text is as sharp as at 1x ({sharp:.0f} against {sharp_1x:.0f})")
        text = decode_qr(run.shot("waiting"), tuple(round(v * scale) for v in QR_BOX))
        checks.check(text != "" and text == base_qr, f"at {scale}: the QR code reads {text!r} as at 1x")

    # The move to a monitor of scale 2 and back, at run time.
    moved = base.shot("moved")
    checks.check(moved.size == (1800, 1280), f"after the move the window is 1800 x 1280 pixels: {moved.size}")
    differing = ImageChops.difference(moved, runs[2].shot("settings")).getbbox()
    checks.check(differing is None, f"after the move it is drawn exactly as when started at 2: differs in {differing}")
    # The header band, with the logo mark rasterised again (the rest of the screen animates).
    band = (0, 0, 1800, 144)
    differing = ImageChops.difference(base.shot("moved-waiting").crop(band),
                                      runs[2].shot("waiting").crop(band)).getbbox()
    checks.check(differing is None, f"so is the waiting screen's header with its mark: differs in {differing}")
    back = base.shot("back")
    checks.check(back.size == (900, 640), f"moved back the window is 900 x 640 pixels: {back.size}")
    checks.check(ImageChops.difference(back, base.shot("before")).getbbox() is None,
                 "moved back it is drawn exactly as before")
    lines = base.stderr.splitlines()
    start = lines.index("qa: scale:2")
    end = next(i for i, line in enumerate(lines) if line.startswith("qa: shot ") and i > start)
    bakes = [line for line in lines[start:end] if "font atlas in" in line]
    checks.check(len(bakes) == 1, f"the move starts the font atlas anew once: {bakes}")
finally:
    for run in runs.values():
        run.close()
checks.finish()
