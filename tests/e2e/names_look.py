"""Names from outside drawn as their scripts read: an emoji name's emoji in colour on the
waiting screen, in the notice and in the settings' Name field; an Arabic name right to left
with its letters joined, the same as HarfBuzz (hb-view) draws it, counted as the ink's
connected shapes of each word. At 1x and 2x."""
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qa_run  # noqa: E402
from PIL import Image  # noqa: E402

program = sys.argv[1]
qa_run.ensure_xvfb(qa_run.SCALED_SCREEN)
checks = qa_run.Checks()
EMOJI_NAME = "Sara’s iPhone 📱"
ARABIC_NAME = "هاتف سارة"
ARABIC_FACE = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"


def wrong_code(device, delay=2.0):
    """A phone of that name that sends a wrong code, once the window listens."""
    text = json.dumps({"device": device, "code": "0000"}).encode()
    hello = b"QXM1" + struct.pack("!H", len(text)) + text
    time.sleep(delay)
    for _ in range(100):
        try:
            with socket.create_connection(("127.0.0.1", 7100), timeout=5) as s:
                s.sendall(hello)
                s.recv(16)
            return
        except OSError:
            time.sleep(0.2)


def run(name, scale):
    threading.Thread(target=wrong_code, args=(name,), daemon=True).start()
    return qa_run.Run(program, "; ".join([
        "wait:20", f"ssid:{name}", "wait:200", "boxes", "shot:@waiting",
        "screen:settings", "wait:20", "boxes", "shot:@settings", "quit"]),
        settings=json.dumps({"firewall_explained": True}), config_files={"code.txt": "1234"},
        extra_env={"ORVELLE_NAME": name}, scale=scale)


def box(blocks, block, name):
    for line in blocks[block]:
        fields = line.split("\t")
        if len(fields) > 3 and fields[1] == name:
            return [float(v) for v in fields[3].split(",")]
    raise AssertionError(f"no box {name}")


def crop(image, rect, scale):
    return image.crop(tuple(round(v * scale) for v in rect))


def coloured_pixels(image):
    """Pixels of a saturated blue or green, which neither the texts nor the notice's red have."""
    return sum(1 for r, g, b in image.getdata() if max(g, b) > 90 and max(g, b) - r > 60)


def components(mask, width, height):
    """The sizes of the connected shapes of a boolean mask (8-neighbourhood) and their x spans."""
    seen = [False] * (width * height)
    found = []
    for start in range(width * height):
        if not mask[start] or seen[start]:
            continue
        stack, size, x0, x1 = [start], 0, width, 0
        seen[start] = True
        while stack:
            i = stack.pop()
            size += 1
            x, y = i % width, i // width
            x0, x1 = min(x0, x), max(x1, x)
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    nx, ny = x + dx, y + dy
                    j = ny * width + nx
                    if 0 <= nx < width and 0 <= ny < height and mask[j] and not seen[j]:
                        seen[j] = True
                        stack.append(j)
        found.append((size, x0, x1))
    return found


def word_shapes(image, ink):
    """Per word, left to right, how many letter bodies it has: shapes a tenth of the largest or
    more (dots and marks are smaller), split at the widest gap between shapes."""
    gray = image.convert("L")
    width, height = gray.size
    mask = [ink(v) for v in gray.getdata()]
    shapes = components(mask, width, height)
    largest = max(s for s, _, _ in shapes)
    bodies = sorted((x0, x1) for s, x0, x1 in shapes if s >= largest / 10)
    gaps = [(bodies[i + 1][0] - max(x1 for _, x1 in bodies[:i + 1]), i) for i in range(len(bodies) - 1)]
    _, at = max(gaps)
    return [at + 1, len(bodies) - at - 1]


def reference_shapes(pixels):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "ref.png")
        subprocess.run(["hb-view", f"--font-file={ARABIC_FACE}", f"--font-size={pixels}", "--margin=8",
                        "--output-format=png", f"--output-file={out}", ARABIC_NAME], check=True)
        return word_shapes(Image.open(out).convert("RGB"), lambda v: v < 128)


for scale in (1, 2):
    # The emoji name: colour where the emoji is, in the three places.
    r = run(EMOJI_NAME, scale)
    try:
        blocks = qa_run.boxes_blocks(r.stderr)
        waiting, settings = r.shot("waiting"), r.shot("settings")
        for place, image in (("the headline", crop(waiting, box(blocks, 0, "name-line/1"), scale)),
                             ("the notice", crop(waiting, box(blocks, 0, "top-card"), scale)),
                             ("the Name field", crop(settings, box(blocks, 1, "row/Name"), scale))):
            checks.check(coloured_pixels(image) >= 6 * scale * scale,
                         f"{scale}x: the emoji is drawn in colour in {place} ({coloured_pixels(image)} pixels)")
    finally:
        r.close()

    # The Arabic name on the waiting screen: the name is the headline's brightest text.
    r = run(ARABIC_NAME, scale)
    try:
        blocks = qa_run.boxes_blocks(r.stderr)
        line = crop(r.shot("waiting"), box(blocks, 0, "name-line/1"), scale)
        # The headline's other words are grey; the name is near white.
        ours = word_shapes(line, lambda v: v > 200)
        expected = reference_shapes(round(line.size[1] * 0.8))
        checks.check(ours == expected, f"{scale}x: the Arabic name reads right to left, joined: letter bodies per "
                                       f"word {ours}, HarfBuzz draws {expected}")
    finally:
        r.close()

checks.finish()
