#!/usr/bin/python3
"""Pixel probes of QA screenshots: the picture's size, the background, the fake phone picture
turned by each rotation, checked against its formula, a screen drawn at more pixels per point
against the same screen at one, and the text of every language drawn with glyphs rather than
the missing-glyph mark."""
import os
import sys
from PIL import Image, ImageChops, ImageStat

TOLERANCE = 8


def fake_rgb(x, y, w, h):
    return ((8 * y // h) * 20 + 40, 120 * x // w + 60, 100 * y // h + 140)


def close(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def check_size(img, w, h):
    if img.size != (w, h):
        fail(f"size {img.size}, expected {(w, h)}")


def check_background(img, rgb):
    w, h = img.size
    for p in [(2, 2), (w - 3, 2), (2, h - 3), (w - 3, h - 3)]:
        got = img.getpixel(p)[:3]
        if not close(got, rgb):
            fail(f"background at {p} is {got}, expected {rgb}")
    # Something is drawn over it (the code, the name): not a blank window.
    cx, cy = w // 2, h // 2
    if all(close(img.getpixel((x, y))[:3], rgb) for x in range(cx - 150, cx + 150, 2) for y in range(cy - 60, cy + 60, 2)):
        fail("nothing drawn in the middle of the window")


def check_phone(img, pic_w, pic_h, rotation):
    """The picture (pic_w x pic_h, decoded at twice that) fitted into the window and turned."""
    W, H = img.size
    dw, dh = (pic_h, pic_w) if rotation % 2 else (pic_w, pic_h)
    s = min(W / dw, H / dh)
    rw, rh = s * dw, s * dh
    left, top = (W - rw) / 2, (H - rh) / 2
    probes = 0
    for u in [0.1, 0.3, 0.5, 0.7, 0.9]:
        for v in [0.1, 0.3, 0.5, 0.7, 0.9]:
            # Screen fraction (u, v) of the turned picture -> source fraction (sx, sy).
            sx, sy = {0: (u, v), 1: (v, 1 - u), 2: (1 - u, 1 - v), 3: (1 - v, u)}[rotation]
            x, y = int(sx * pic_w), int(sy * pic_h)
            # Stay off the band edges, where filtering blends two bands.
            band_pos = (8 * sy) % 1
            if band_pos < 0.15 or band_pos > 0.85:
                continue
            want = fake_rgb(x, y, pic_w, pic_h)
            px = (int(left + u * rw), int(top + v * rh))
            got = img.getpixel(px)[:3]
            if not close(got, want):
                fail(f"rotation {rotation}: pixel {px} is {got}, expected {want} (source {x},{y})")
            probes += 1
    if probes < 10:
        fail("too few probes")
    # Outside the picture the window is black.
    if rw < W - 4 and img.getpixel((1, H // 2))[:3] != (0, 0, 0):
        fail(f"left margin is {img.getpixel((1, H // 2))}, expected black")
    if rh < H - 4 and img.getpixel((W // 2, 1))[:3] != (0, 0, 0):
        fail(f"top margin is {img.getpixel((W // 2, 1))}, expected black")


def steepness(img):
    """The steepest step between neighbouring pixels of each row, averaged over the rows."""
    grey = img.convert("L")
    w, h = grey.size
    px = grey.load()
    return sum(max(abs(px[x + 1, y] - px[x, y]) for x in range(w - 1)) for y in range(h)) / h


def check_scaled(img, reference, scale, text_box):
    """`img` is `reference` drawn at `scale` pixels per point: that much larger, alike once scaled
    down (finer antialiasing aside), and its text in `text_box` (points) as sharp."""
    ref = reference.convert("RGB")
    w, h = ref.size
    check_size(img, round(w * scale), round(h * scale))
    down = img.convert("RGB").resize((w, h), resample=Image.BOX)
    difference = sum(ImageStat.Stat(ImageChops.difference(down, ref)).mean) / 3
    if difference >= 4.0:
        fail(f"scaled down it differs from the reference by {difference:.2f} on average")
    sharp = steepness(img.crop([round(v * scale) for v in text_box]))
    sharp_1x = steepness(ref.crop([round(v) for v in text_box]))
    if sharp < 0.85 * sharp_1x:
        fail(f"its text is blurred: edges {sharp:.0f} against {sharp_1x:.0f} at one pixel per point")


LANGUAGES = ["en", "ko", "ja", "zh-Hans", "zh-Hant", "de", "es", "fr", "it", "pt-BR"]
CJK = {"ko", "ja", "zh-Hans", "zh-Hant"}
# The waiting screen's text: the status line, the line naming the PC, the steps and the
# footer. The code's tiles and the QR code are the same in every language.
TEXT_BANDS = [(100, 140, 800, 232), (20, 540, 640, 640)]


def text_measure(img):
    """The text bands' ink: the pixels that stand out from the background, and the summed
    width of their lines (each run of rows with ink is a line, from its leftmost ink to its
    rightmost)."""
    bg = img.getpixel((2, 2))[:3]
    pixels = width = 0
    for left, top, right, bottom in TEXT_BANDS:
        line = None
        for y in range(top, bottom + 1):
            xs = [x for x in range(left, right)
                  if y < bottom and sum(abs(a - b) for a, b in zip(img.getpixel((x, y))[:3], bg)) > 60]
            if xs:
                line = [min(xs), max(xs)] if line is None else [min(line[0], xs[0]), max(line[1], xs[-1])]
                pixels += len(xs)
            elif line is not None:
                width += line[1] - line[0]
                line = None
    return pixels, width


def check_cjk(without_dir, with_dir):
    """<language>.png of the ten languages, shot without the CJK faces and with them. Without
    them each CJK character is the missing-glyph mark "?", half as wide as a CJK glyph and
    with fewer strokes: the CJK languages' lines grow wider and gain ink, the others stay
    as they were."""
    english = Image.open(os.path.join(with_dir, "en.png")).convert("RGB")
    for language in LANGUAGES:
        before = Image.open(os.path.join(without_dir, language + ".png")).convert("RGB")
        after = Image.open(os.path.join(with_dir, language + ".png")).convert("RGB")
        (ink_before, width_before), (ink_after, width_after) = text_measure(before), text_measure(after)
        if ink_after < 500:
            fail(f"{language}: hardly any text drawn ({ink_after} pixels)")
        if language != "en" and ImageChops.difference(after, english).getbbox() is None:
            fail(f"{language}: drawn exactly as English")
        wider, inkier = width_after / width_before, ink_after / ink_before
        if language in CJK:
            if wider < 1.08 or inkier < 1.1:
                fail(f"{language}: lines {wider:.2f} times as wide and {inkier:.2f} times the ink with the CJK "
                     "faces: marks, not glyphs")
        elif not (0.95 <= wider <= 1.05 and 0.95 <= inkier <= 1.05):
            fail(f"{language}: lines {wider:.2f} times as wide and {inkier:.2f} times the ink with the CJK faces")
        print(f"ok: {language} lines {wider:.2f} times as wide, {inkier:.2f} times the ink")


def main():
    path, kind = sys.argv[1], sys.argv[2]
    if kind == "cjk":
        check_cjk(path, sys.argv[3])
        print("ok: every language draws glyphs")
        return
    img = Image.open(path).convert("RGBA")
    if kind == "size":
        check_size(img, int(sys.argv[3]), int(sys.argv[4]))
    elif kind == "background":
        check_background(img, tuple(int(sys.argv[3][i:i + 2], 16) for i in (0, 2, 4)))
    elif kind == "phone":
        check_phone(img, int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif kind == "scaled":
        box = [float(v) for v in sys.argv[5].split(",")]
        check_scaled(img, Image.open(sys.argv[3]), float(sys.argv[4]), box)
    else:
        fail("unknown probe " + kind)
    print("ok:", path, " ".join(sys.argv[2:]))


main()
