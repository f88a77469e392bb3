#!/usr/bin/python3
"""The waiting screen in the real window: code tiles, QR code, notices, firewall banner,
Wi-Fi line and the connecting state, read back by pixel probes."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "."))
import qa_run  # noqa: E402
from qa_run import Checks, hexc, near, over, runs  # noqa: E402

qa_run.ensure_xvfb()
program = sys.argv[1]
checks = Checks()
BG = hexc(0x0D0F12)
TILE = hexc(0x16191E)
DANGER_BG = over(hexc(0xFF8A7A, 26), 26, BG)
RAISED = hexc(0x1E2228)
DISABLED = hexc(0x1E2228)
DOWNLOAD = "https://www.orvelle.io/orvelle"
not_bg = lambda p: not near(p, BG, 4)


def tile_spans(shot, width, height):
    """The tiles' x-ranges along the row through their middle."""
    tile_w, gap = {900: (104, 14), 700: (80, 12), 600: (62, 10)}.get(width, (104, 14))
    # Near the second tile's right edge, clear of its digit.
    column = runs(shot, x=width // 2 - gap // 2 - 4, predicate=lambda p: near(p, TILE, 3), start=72, end=height - 40)
    tall = [r for r in column if r[1] - r[0] > 50]
    if not tall:
        return [], None
    mid = (tall[0][0] + tall[0][1]) // 2
    # Tile edges are lines; the digits are drawn inside them, so whole tiles are stretches
    # that are not background.
    spans = [r for r in runs(shot, y=mid - 30, predicate=not_bg) if r[1] - r[0] > 40]
    return spans, mid


def decode_qr(shot, box):
    """zbarimg's reading of the QR box, enlarged with whole-pixel steps."""
    crop = shot.crop(box)
    crop = crop.resize((crop.width * 8, crop.height * 8), resample=0)
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        crop.save(f.name)
        out = subprocess.run(["zbarimg", "--raw", "-q", f.name], capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


# Size classes: tile x-ranges follow cx - (4w + 3g)/2 + n(w + g).
SIZES = [((900, 640), 104, 14, True), ((700, 600), 80, 12, True), ((600, 500), 62, 10, False)]
script = ["dialog:none", "wait:3"]
for (w, h), _, _, _ in SIZES:
    script += [f"size:{w},{h}", "wait:10", f"shot:@size{w}"]
script += ["size:900,640", "wait:10", "click:700,570", "wait:3", "click:838,570", "wait:3"]
run = qa_run.Run(program, "; ".join(script))
try:
    for (w, h), tile, gap, wide in SIZES:
        shot = run.shot(f"size{w}")
        spans, _ = tile_spans(shot, w, h)
        first = w / 2 - (4 * tile + 3 * gap) / 2
        expected = [(round(first + n * (tile + gap)), round(first + n * (tile + gap) + tile)) for n in range(4)]
        ok = len(spans) == 4 and all(abs(a - e[0]) <= 1 and abs(b - e[1]) <= 1 for (a, b), e in zip(spans, expected))
        checks.check(ok, f"{w}x{h}: tiles at {spans}, expected {expected}")
        white = lambda p: near(p, (255, 255, 255), 2)
        box = runs(shot, y=h - 70 - 30, predicate=white, start=w - 120)
        if wide:
            checks.check(bool(box) and abs(box[0][0] - (w - 96)) <= 2 and abs(box[-1][1] - (w - 29)) <= 2,
                         f"{w}x{h}: the QR box spans {w - 96}..{w - 28}: {box}")
            checks.colour(shot, (w // 2, h - 112), hexc(0x2A2F37), f"{w}x{h}: the band divider", 3)
            text = decode_qr(shot, (w - 100, h - 108, w - 24, h - 32))
            checks.check(text == DOWNLOAD, f"{w}x{h}: the QR code reads {text!r}")
            # Inside the box: dark modules of the symbol's own colour and white ones.
            inner = [shot.getpixel((x, y)) for x in range(w - 90, w - 34) for y in range(h - 98, h - 42)]
            checks.check(any(near(p, (0x11, 0x14, 0x19), 2) for p in inner) and any(white(p) for p in inner),
                         f"{w}x{h}: dark and light modules inside the box")
        else:
            checks.check(not box, f"{w}x{h}: no QR block below 640 points: {box}")
            checks.colour(shot, (w // 2, h - 112), BG, f"{w}x{h}: no band divider", 3)
    checks.check(run.log("xdg-open") == [DOWNLOAD, DOWNLOAD],
                 f"the QR block's text and its box both open the download page: {run.log('xdg-open')}")
finally:
    run.close()

# Notices, the firewall banner and the Wi-Fi line at 900 x 640.
W, H = qa_run.WINDOW


def card_rows(shot, x):
    return [r for r in runs(shot, x=x, predicate=lambda p: near(p, DANGER_BG, 3), start=72, end=H - 112) if r[1] - r[0] > 20]


# The banner's place decides the click, so a first run finds it.
probe = qa_run.Run(program, "dialog:none; blocked:on; wait:3; shot:@blocked")
try:
    rows = card_rows(probe.shot("blocked"), 725)
    checks.check(len(rows) == 1, f"the banner is one card at its right edge: {rows}")
    banner_y = (rows[0][0] + rows[0][1]) // 2 if rows else 0
finally:
    probe.close()

script = ("dialog:none; wait:3; shot:@plain; ssid:HomeNetwork; wait:3; shot:@ssid; notice:wrong; shot:@wrong; "
          f"notice:port; shot:@port; blocked:on; shot:@blocked; click:714,{banner_y}; wait:3; notice:lost; wait:3; shot:@fixed; "
          "click:661,96; wait:3; shot:@closed; notice:wrong; wait:3; shot:@both; blocked:off; wait:3; shot:@unblocked; "
          "blocked:on; wait:3; shot:@again")
run = qa_run.Run(program, script)
try:
    plain, ssid = run.shot("plain"), run.shot("ssid")
    checks.check(not card_rows(plain, W // 2), "no card without a notice")
    accent = [p for x in range(300, 600) for y in range(100, 250) if near(p := plain.getpixel((x, y)), hexc(0xF5D547), 8)]
    checks.check(bool(accent), "the status line's dot is drawn")

    def wifi_extent(shot):
        line = runs(shot, y=H - 16, predicate=lambda p: not near(p, BG, 10))
        return (line[0][0], line[-1][1]) if line else (0, 0)

    a, b = wifi_extent(plain), wifi_extent(ssid)
    checks.check(abs((a[0] + a[1]) / 2 - W / 2) <= 3 and abs((b[0] + b[1]) / 2 - W / 2) <= 3,
                 f"the Wi-Fi line is centred with and without a name: {a} {b}")
    checks.check(a != b, f"a known Wi-Fi name changes the line: {a} {b}")

    # Right of the texts, which would cut the column into runs.
    for name in ("wrong", "port"):
        checks.check(len(card_rows(run.shot(name), 700)) == 1, f"notice {name}: a top card is drawn")
    _, port_mid = tile_spans(run.shot("port"), W, H)
    port_tiles = run.shot("port").crop((221, port_mid - 60, 679, port_mid + 60)) if port_mid else None
    blocked = run.shot("blocked")
    checks.colour(blocked, (714, banner_y), DANGER_BG, "Fix network access starts enabled (no fill)", 3)
    fixed = run.shot("fixed")
    checks.colour(fixed, (714, banner_y), DISABLED, "after its click the button is disabled", 3)
    # The floating card stands below the header (72 high), which stays clear.
    checks.colour(fixed, (240, 30), BG, "the floating card leaves the header clear", 3)
    checks.colour(fixed, (240, 115), RAISED, "the floating card is drawn below the header", 3)
    # Left of the banner's texts: glyphs would cut its run in pieces.
    checks.check(len(card_rows(fixed, 178)) == 1, "the banner stays while the floating card shows")
    closed = run.shot("closed")
    checks.check(not near(closed.getpixel((240, 115)), RAISED, 3), "the close button clears the floating card")
    both = run.shot("both")
    checks.check(len(card_rows(both, 178)) == 1 and near(both.getpixel((714, banner_y)), DISABLED, 3),
                 "while the banner shows, a pending wrong code draws no second card")
    unblocked = run.shot("unblocked")
    checks.check(len(card_rows(unblocked, W // 2)) == 1 and not near(unblocked.getpixel((714, banner_y)), DISABLED, 3),
                 "with the banner gone the pending wrong-code card shows")
    checks.colour(run.shot("again"), (714, banner_y), DISABLED, "the repair is offered once per run", 3)
finally:
    run.close()

# "New code" under the tiles draws a new code and clears even a lasting notice.
if port_mid:
    button_y = port_mid + 68 + 26 + 20
    run = qa_run.Run(program, f"dialog:none; notice:port; wait:3; click:450,{button_y}; wait:5; shot:@newcode")
    try:
        shot = run.shot("newcode")
        checks.check(not card_rows(shot, W // 2), "New code clears the port notice")
        code = open(os.path.join(run.config, "code.txt")).read().strip()
        checks.check(len(code) == 4 and code.isdigit(), f"code.txt holds the new code: {code!r}")
        _, mid = tile_spans(shot, W, H)
        checks.check(mid is not None and mid < port_mid, f"the tiles move up into the freed slot: {mid} < {port_mid}")
    finally:
        run.close()

# The connecting state: three dots of the info colour between the two icons.
run = qa_run.Run(program, "dialog:none; fake:connecting; wait:5; shot:@connecting")
try:
    shot = run.shot("connecting")
    cy = H // 2 - 120 + 26
    dots = [shot.getpixel((x, cy)) for x in (W // 2 - 16, W // 2, W // 2 + 16)]
    checks.check(all(p[2] > p[0] + 20 and p[2] > 40 for p in dots), f"the three dots are drawn in blue: {dots}")
    checks.check(len(set(dots)) > 1, f"the dots are at different brightness: {dots}")
    checks.check(not card_rows(shot, W // 2) and not runs(shot, y=H - 70 - 30, predicate=lambda p: near(p, (255, 255, 255), 2), start=W - 120),
                 "no code tiles' card or QR block while connecting")
    checks.colour(shot, (W // 2, H - 64), hexc(0x2A2F37), "the divider above the progress row", 3)
finally:
    run.close()
checks.finish()
