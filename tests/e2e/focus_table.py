#!/usr/bin/python3
"""One keyboard focus for the whole window: on each screen, Tab (or Shift+Tab) and then Space
or Enter reaches exactly one control, in drawing order, and nothing else reacts; a few cases
again at 1.5 and 2 pixels per point, where the same order holds."""
import json
import os
import sys

import qa_run
from qa_run import Checks

qa_run.ensure_xvfb(qa_run.SCALED_SCREEN)
program = sys.argv[1]
checks = Checks()
SEEDED_CODE = "1234"
FEEDBACK = "https://feedback.orvelle.io/feedback"

# (case, screen, keys, the focused widget's id starts with, the one effect expected)
CASES = [
    ("waiting: Tab reaches Settings", "waiting", ["Tab", "Space"], "header/", "settings-open"),
    ("waiting: the second Tab reaches New code", "waiting", ["Tab", "Tab", "Space"], "waiting/New code", "new-code"),
    ("waiting: Shift+Tab goes back to New code", "waiting", ["shift+Tab", "Enter"], "waiting/New code", "new-code"),
    ("waiting: Shift+Tab after two Tabs is back on Settings", "waiting", ["Tab", "Tab", "shift+Tab", "Space"],
     "header/", "settings-open"),
    ("settings: Tab reaches Back", "settings", ["Tab", "Space"], "header/", "settings-closed"),
    ("settings: the name field takes the keyboard", "settings", ["Tab", "Tab", "Space"], "prefs/field", None),
    ("settings: New code", "settings", ["Tab"] * 3 + ["Space"], "prefs/New code", "new-code"),
    ("settings: New code every launch", "settings", ["Tab"] * 4 + ["Space"], "prefs/toggle", "every-launch"),
    ("settings: the Dark segment", "settings", ["Tab"] * 7 + ["Enter"], "prefs/appearance1", "appearance"),
    ("settings: the language list", "settings", ["Tab"] * 9 + ["Space"], "prefs/language", "language-list"),
    ("settings: Start with Windows", "settings", ["Tab"] * 10 + ["Space"], "prefs/toggle", "autostart"),
    ("settings: the footer comes after the content", "settings", ["Tab"] * 11 + ["Space"], "footer/", "feedback"),
    ("settings: Shift+Tab back from Back reaches the last footer link", "settings",
     ["Tab", "shift+Tab", "shift+Tab", "Enter"], "footer/", "terms"),
    # The same at a display scale: (..., pixels per point).
    ("at 1.5: the second Tab reaches New code", "waiting", ["Tab", "Tab", "Space"], "waiting/New code", "new-code",
     1.5),
    ("at 1.5: Start with Windows", "settings", ["Tab"] * 10 + ["Space"], "prefs/toggle", "autostart", 1.5),
    ("at 2: the footer comes after the content", "settings", ["Tab"] * 11 + ["Space"], "footer/", "feedback", 2),
]


for case, screen, keys, focus_prefix, expected, *scale in CASES:
    script = ["dialog:none", f"screen:{screen}", "wait:4"]
    for key in keys[:-1]:
        script += [f"key:{key}", "wait:2"]
    script += ["boxes", f"key:{keys[-1]}", "wait:4", "boxes"]
    run = qa_run.Run(program, "; ".join(script), extra_env={"ORVELLE_NAME": "Desk"},
                     config_files={"code.txt": SEEDED_CODE}, scale=scale[0] if scale else None)
    try:
        before, after = qa_run.boxes_blocks(run.stderr)[-2:]
        focus = next((line.split("\t")[1] for line in before if line.startswith("focus\t")), "")
        checks.check(focus.startswith(focus_prefix), f"{case}: the focus is on {focus!r}")
        names = lambda lines: {line.split("\t")[1] for line in lines if line.startswith("item\t")}
        in_settings = "header/title" in names(after)
        settings_path = os.path.join(run.config, "settings.json")
        settings = json.load(open(settings_path)) if os.path.exists(settings_path) else {}
        code = open(os.path.join(run.config, "code.txt")).read().strip()
        opened = run.log("xdg-open")
        autostart = os.path.join(run.home, ".config", "autostart", "orvelle.desktop")
        effects = {
            "settings-open": screen == "waiting" and in_settings,
            "settings-closed": screen == "settings" and not in_settings,
            "new-code": code != SEEDED_CODE,
            "every-launch": settings.get("new_code_each_launch") is True,
            "appearance": settings.get("appearance") not in (None, "System"),
            "language-list": "prefs/language-list" in names(after),
            "autostart": os.path.exists(autostart),
            "feedback": opened == [FEEDBACK],
            "terms": len(opened) == 1 and opened[0].endswith("/terms"),
            "renamed": settings.get("pc_name") is not None,
        }
        happened = sorted(name for name, seen in effects.items() if seen)
        checks.check(happened == ([expected] if expected else []),
                     f"{case}: {keys} did {happened}, expected {[expected] if expected else []}")
    finally:
        run.close()

# Tab hands the keyboard to the name field's editor and takes it back: the text is selected
# as the field is reached, typing replaces it, and the next Tab leaves it, which stores the name.
for scale in (None, 2):
    at = f" at {scale}" if scale else ""
    run = qa_run.Run(program, "dialog:none; screen:settings; wait:4; key:Tab; wait:2; key:Tab; wait:3; keys:Lab; "
                     "wait:2; key:Tab; wait:4; boxes", extra_env={"ORVELLE_NAME": "Desk"}, scale=scale)
    try:
        settings = json.load(open(os.path.join(run.config, "settings.json")))
        checks.check(settings.get("pc_name") == "Lab",
                     f"typing after Tab edits the name{at}: {settings.get('pc_name')!r}")
        focus = next((line.split("\t")[1] for line in qa_run.boxes_blocks(run.stderr)[-1]
                      if line.startswith("focus\t")), "")
        checks.check(focus.startswith("prefs/New code"), f"the next Tab moves on to New code{at}: {focus!r}")
    finally:
        run.close()
checks.finish()
