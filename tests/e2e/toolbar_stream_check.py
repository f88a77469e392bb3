#!/usr/bin/python3
"""Reads toolbar_stream.sh's box lists: the toolbar's controls in the same places with and
without a recording at each width, the recordings saved whole (ffprobe), and the keyboard's
chip and Disconnect doing what their clicks do."""
import os
import subprocess
import sys

from qa_run import Checks, boxes_blocks

stderr, videos = sys.argv[1], sys.argv[2]
checks = Checks()
blocks = boxes_blocks(open(stderr).read())
checks.check(len(blocks) == 3 * 3 + 4, f"one box list per step ({len(blocks)})")


def toolbar(lines):
    """The toolbar and its boxes, without what its record slot holds (the Record icon or the
    timer chip); and whether the chip is drawn."""
    boxes, names = {}, set()
    for line in lines:
        if line.startswith("focus\t"):
            continue
        kind, name, within, rect = line.split("\t")[:4]
        names.add(name)
        if within == "toolbar" or name == "toolbar":
            boxes[name] = tuple(float(v) for v in rect.split(","))
    return boxes, "toolbar/recording" in names


for i, width in enumerate((900, 640, 560)):
    (before, rec0), (during, rec1), (after, rec2) = (toolbar(b) for b in blocks[3 * i:3 * i + 3])
    checks.check("toolbar" in before and "toolbar/disconnect" in before, f"{width}: the bar is drawn: {sorted(before)}")
    checks.check((rec0, rec1, rec2) == (False, True, False),
                 f"{width}: the click starts a recording and the next stops it: {(rec0, rec1, rec2)}")
    checks.check(during == before, f"{width}: recording moves nothing: {before} / {during}")
    checks.check(after == before, f"{width}: stopping moves nothing: {before} / {after}")
    right = max(r[2] for n, r in before.items() if n != "toolbar")
    checks.check(before["toolbar"][2] - right <= 8.5,
                 f"{width}: the bar ends after its last control: {before['toolbar']} / {right}")

started, stopped, on_disconnect, disconnected = blocks[-4:]
focus = lambda lines: next((l.split("\t")[1] for l in lines if l.startswith("focus\t")), "")
checks.check(toolbar(started)[1], "Space on the focused Record starts a recording")
checks.check(focus(started).startswith("toolbar/"), f"the chip keeps the focus: {focus(started)!r}")
checks.check(not toolbar(stopped)[1], "Space on the chip stops the recording")
checks.check(focus(on_disconnect) == "toolbar/disconnect", f"two Tabs on reach Disconnect: {focus(on_disconnect)!r}")
names = {l.split("\t")[1] for l in disconnected if l.startswith("item\t")}
checks.check("toolbar/disconnect" not in names and "tile/1" in names,
             f"Space on Disconnect ends the stream: the code is shown again ({sorted(names)[:8]}…)")

files = sorted(os.path.join(videos, f) for f in os.listdir(videos) if f.endswith(".mp4"))
checks.check(len(files) == 4, f"four recordings: {files}")
for path in files:
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", path], capture_output=True, text=True)
    checks.check(probe.returncode == 0 and probe.stdout.strip().isdigit() and int(probe.stdout) > 0,
                 f"{os.path.basename(path)} reads whole: {probe.stdout.strip()} {probe.stderr.strip()}")
checks.finish()
