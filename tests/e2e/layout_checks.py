"""The checks on a frame's boxes (QA "boxes", in points) that the layout tests share: no box
leaves its card, bar or the window; no two boxes of one layer overlap; no wrapped text breaks
inside a word; the pop-ups (the floating card, the toast) cover neither each other nor the
header's controls."""

# Overlays are drawn over the screen on purpose; their items are compared among themselves.
OVERLAYS = ("floating-card", "toast", "toolbar")
# Pop-ups that stack: none covers another, nor the header.
POP_UPS = ("floating-card", "toast")


def parse(lines):
    holders, items, focus = {}, [], None
    for line in lines:
        fields = line.split("\t")
        if fields[0] == "focus":
            focus = fields[1] if len(fields) > 1 else ""
            continue
        kind, name, within, rect, cut, clips = fields[:6]
        box = {"name": name, "within": within, "rect": tuple(float(v) for v in rect.split(",")),
               "cut": cut == "cut", "clips": clips == "clips"}
        if kind == "holder":
            holders[name] = box
        else:
            items.append(box)
    return holders, items, focus


def chain(holders, box):
    """The holders around a box, innermost first."""
    out, within = [], box["within"]
    while within in holders:
        out.append(holders[within])
        within = holders[within]["within"]
    return out


def inside(inner, outer, slack=0.75):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and inner[2] <= outer[2] + slack
            and inner[3] <= outer[3] + slack)


def clip(rect, to):
    r = (max(rect[0], to[0]), max(rect[1], to[1]), min(rect[2], to[2]), min(rect[3], to[3]))
    return r if r[2] > r[0] and r[3] > r[1] else None


def overlap(a, b, slack=0.5):
    return min(a[2], b[2]) - max(a[0], b[0]) > slack and min(a[3], b[3]) - max(a[1], b[1]) > slack


def check_frame(expect, label, lines, size):
    """`expect(ok, message)` is called for each fault found."""
    window = (0, 0, size[0], size[1])
    holders, items, _ = parse(lines)
    expect(bool(items), f"{label}: boxes were reported")
    shown = []  # (name, visible rectangle, layer, ancestors)
    for box in list(holders.values()) + items:
        around = chain(holders, box)
        clipped = [h for h in around if h["clips"]]
        visible = box["rect"]
        for h in clipped:
            visible = visible and clip(visible, h["rect"])
        # Inside its own holder (a scrolling holder's items may lie past its edge).
        if around and not around[0]["clips"]:
            expect(inside(box["rect"], around[0]["rect"]),
                   f"{label}: {box['name']} {box['rect']} stays inside {around[0]['name']} {around[0]['rect']}")
        if not clipped:
            expect(inside(box["rect"], window), f"{label}: {box['name']} {box['rect']} stays inside the window")
        expect(not box["cut"], f"{label}: {box['name']} breaks no word")
        if box["name"].startswith("row/") or box["clips"] or box["name"] in OVERLAYS or not visible:
            continue
        layer = next((h["name"] for h in around if h["name"] in OVERLAYS), "screen")
        shown.append((box["name"], visible, layer, {h["name"] for h in around}))
    for i, (name_a, a, layer_a, around_a) in enumerate(shown):
        for name_b, b, layer_b, around_b in shown[i + 1:]:
            if layer_a != layer_b or name_a in around_b or name_b in around_a:
                continue
            expect(not overlap(a, b), f"{label}: {name_a} {a} and {name_b} {b} do not overlap")
    pop_ups = [h for h in holders.values() if h["name"] in POP_UPS]
    for i, a in enumerate(pop_ups):
        for b in pop_ups[i + 1:]:
            expect(not overlap(a["rect"], b["rect"]), f"{label}: {a['name']} {a['rect']} and {b['name']} {b['rect']} "
                                                      "do not cover each other")
        for box in items:
            if box["name"].startswith("header/"):
                expect(not overlap(a["rect"], box["rect"]),
                       f"{label}: {a['name']} {a['rect']} leaves {box['name']} {box['rect']} clear")
