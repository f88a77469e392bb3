#!/usr/bin/env bash
# The icon export end to end: files, sizes, the ICO directory, and the result line,
# read back with Debian's python3-pil (an independent decoder).
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

check() {  # folder as typed
  /usr/bin/python3 - "$1" <<'PY'
import io, struct, sys
from PIL import Image
folder = sys.argv[1]
sizes = [16, 20, 24, 32, 40, 48, 64, 256]
pngs = []
for s in sizes:
    data = open(f"{folder}/orvelle-{s}.png", "rb").read()
    img = Image.open(io.BytesIO(data))
    assert img.format == "PNG" and img.mode == "RGBA" and img.size == (s, s), (s, img.mode, img.size)
    pngs.append(data)
ico = open(f"{folder}/orvelle.ico", "rb").read()
assert struct.unpack_from("<HHH", ico, 0) == (0, 1, 8)
assert len(ico) == 134 + sum(map(len, pngs)), len(ico)
offset = 134
for i, s in enumerate(sizes):
    w, h, colours, reserved, planes, bpp, size, at = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    assert (w, h) == ((0, 0) if s == 256 else (s, s)), (s, w, h)
    assert (colours, reserved, planes, bpp) == (0, 0, 0, 32)
    assert (size, at) == (len(pngs[i]), offset), (s, size, at)
    assert ico[at:at + size] == pngs[i], f"ICO entry {s} differs from its file"
    offset += size
store = Image.open(f"{folder}/ios-1024.png")
assert store.size == (1024, 1024) and store.mode == "RGBA"
assert store.getpixel((0, 0)) == (0x11, 0x14, 0x19, 255)
small = Image.open(f"{folder}/orvelle-16.png")
assert small.getpixel((0, 0))[3] < 255 and small.getpixel((8, 8))[3] == 255  # rounded corner
PY
}

# Default folder, created; result line names it as typed.
out=$("$program" --make-icons)
[ "$out" = "icons in icons" ] || { echo "FAIL: result line '$out'"; exit 1; }
check icons

# Several missing levels, an extra argument ignored; a second run replaces the files.
out=$("$program" --make-icons deep/er/folder extra)
[ "$out" = "icons in deep/er/folder" ] || { echo "FAIL: result line '$out'"; exit 1; }
echo junk >deep/er/folder/orvelle-16.png
"$program" --make-icons deep/er/folder >/dev/null
check deep/er/folder

# A folder that is a file: fails before writing anything.
touch afile
if "$program" --make-icons afile/sub >out 2>err; then echo "FAIL: export into a file succeeded"; exit 1; fi
head -c 7 err | grep -qx 'Error: ' || { echo "FAIL: report"; cat err; exit 1; }
[ ! -s out ] || { echo "FAIL: output on failure"; exit 1; }
echo ok
