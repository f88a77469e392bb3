#!/usr/bin/python3
"""The test sender's 1280 x 720 pattern fitted into the 900 x 640 window: black bands above
and below, the picture between them, with its diagonal ramp (many different colours)."""
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
w, h = img.size
assert (w, h) == (900, 640), img.size
for y in (5, h - 6):
    assert img.getpixel((w // 2, y)) == (0, 0, 0), ("margin", y, img.getpixel((w // 2, y)))
colours = {img.getpixel((x, y)) for x in range(20, w - 20, 7) for y in range(100, h - 100, 7)}
assert len(colours) > 50, ("too few colours in the picture", len(colours))
assert (0, 0, 0) not in colours, "black inside the picture"
print("ok: the test pattern is shown")
