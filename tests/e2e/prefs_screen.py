#!/usr/bin/python3
"""The preferences in the real window: every click checked in settings.json, code.txt and
the autostart entry."""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "."))
import qa_run  # noqa: E402
from qa_run import Checks, hexc, near  # noqa: E402

qa_run.ensure_xvfb()
program = sys.argv[1]
checks = Checks()

# At 900 x 640 the two columns are 28..440 and 460..872; rows are 60 high from y 104.
NAME_FIELD = (330, 134)
NEW_CODE = (380, 194)
EVERY_LAUNCH = (402, 254)
LIGHT = (824, 134)
LANGUAGE = (760, 194)
DEUTSCH = (700, 234 + 5 * 30 + 15)
AUTOSTART = (834, 254)
KEEP = (834, 314)


def click(point):
    return f"click:{point[0]},{point[1]}; wait:3"


def read(run, name):
    path = os.path.join(run.config, name)
    return open(path).read() if os.path.exists(path) else None


def entry(run):
    path = os.path.join(run.home, ".config", "autostart", "orvelle.desktop")
    return open(path).read() if os.path.exists(path) else None


env = {"ORVELLE_NAME": "Desk"}

run = qa_run.Run(program, "; ".join([
    "dialog:none", "screen:settings", "wait:3", "shot:@before",
    click(NEW_CODE), "shot:@code",
    click(EVERY_LAUNCH),
    click(AUTOSTART), "shot:@autostart",
    click(KEEP),
    click(NAME_FIELD), "key:cmd+A", "keys:  Lab PC  ", "key:Enter", "wait:3",
    click(LIGHT), "wait:5", "shot:@light",
    "quit"]), extra_env=env)
try:
    settings = json.loads(run.settings())
    checks.check(settings.get("new_code_each_launch") is True, f"New code every launch is saved: {settings}")
    # No tray under this run: the switch is disabled, so the click changes nothing.
    checks.check(settings.get("keep_in_tray") is True, "without a tray Keep waiting when closed stays as stored")
    checks.check(settings.get("pc_name") == "Lab PC", f"the name is saved trimmed: {settings.get('pc_name')!r}")
    checks.check(settings.get("appearance") == "Light", f"the appearance is saved: {settings.get('appearance')!r}")
    checks.check(settings.get("start_with_windows") is True, "Start with Windows is saved on")
    text = entry(run) or ""
    real = os.path.realpath(program)
    checks.check(f'\nExec="{real}" --tray\n' in text, f"the autostart entry starts this program with --tray: {text!r}")
    code = (read(run, "code.txt") or "").strip()
    checks.check(len(code) == 4 and code.isdigit(), f"code.txt holds a code: {code!r}")
    light = run.shot("light")
    checks.colour(light, (450, 600), hexc(0xF4F5F7), "the light theme follows in the next frames", 4)
finally:
    run.close()

# "New code": code.txt changes while the window runs and the shown code with it; turning
# autostart off removes the entry; typing the default name stores no name.
seen = []
names = []
config = {}


def watch():
    folder = config.get("dir", "")
    code_path, settings_path = os.path.join(folder, "code.txt"), os.path.join(folder, "settings.json")
    if os.path.exists(code_path):
        text = open(code_path).read().strip()
        if text and (not seen or seen[-1] != text):
            seen.append(text)
    try:
        name = json.load(open(settings_path)).get("pc_name", "?")
    except (OSError, ValueError):
        return None
    if not names or names[-1] != name:
        names.append(name)
    return None


# The run's configuration folder is made inside Run(); catch its name to watch the files.
real_mkdtemp = qa_run.tempfile.mkdtemp


def mkdtemp(*args, **kwargs):
    path = real_mkdtemp(*args, **kwargs)
    config["dir"] = os.path.join(path, "config")
    return path


def rename(keys, leave="key:Enter"):
    return [click(NAME_FIELD), "key:cmd+A", f"keys:{keys}", leave, "wait:40"]


qa_run.tempfile.mkdtemp = mkdtemp
run = qa_run.Run(program, "; ".join([
    "dialog:none", "screen:settings", "wait:30", "shot:@first",
    click(AUTOSTART), click(AUTOSTART),
    click(NEW_CODE), "wait:30", "shot:@second",
    *rename("Lab"), *rename("Desk"), *rename("Zed's PC", "key:Escape"), "shot:@escaped", "quit"]),
    extra_env=env, poll=watch)
qa_run.tempfile.mkdtemp = real_mkdtemp
try:
    first, second = run.shot("first"), run.shot("second")
    box = (200, 180, 300, 210)
    checks.check(len(seen) >= 2, f"code.txt was replaced while the window ran: {seen}")
    checks.check(first.crop(box).tobytes() != second.crop(box).tobytes(), "the shown code changes with it")
    settings = json.loads(run.settings())
    checks.check(settings.get("start_with_windows") is False, "Start with Windows flipped twice is off")
    checks.check(entry(run) is None, "turning it off removes the autostart entry")
    checks.check(names[-3:] == ["Lab", None, "Zed's PC"],
                 f"a name is stored, typing the default stores none, Escape keeps what was typed: {names}")
    checks.colour(run.shot("escaped"), (450, 600), hexc(0x0D0F12), "Escape also closes the settings view", 4)
finally:
    run.close()

# The language list: opening it and picking Deutsch saves the language and translates the view.
run = qa_run.Run(program, "; ".join([
    "dialog:none", "screen:settings", "wait:3", "shot:@en",
    click(LANGUAGE), "wait:10", "shot:@open",
    click(DEUTSCH), "wait:10", "shot:@de", "quit"]), extra_env=env)
try:
    settings = json.loads(run.settings())
    checks.check(settings.get("language") == "De", f"the picked language is saved: {settings.get('language')!r}")
    en, opened, de = run.shot("en"), run.shot("open"), run.shot("de")
    list_area = (470, 240, 850, 520)
    checks.check(opened.crop(list_area).tobytes() != en.crop(list_area).tobytes(), "the list opens under the face")
    heading = (28, 76, 200, 96)
    checks.check(de.crop(heading).tobytes() != en.crop(heading).tobytes(), "the headings are translated at once")
    checks.check(de.crop(list_area).tobytes() != opened.crop(list_area).tobytes(), "the list closes after the pick")
finally:
    run.close()
# The list by keyboard: the face opens it, the arrows move down from the applied language,
# Enter picks.
run = qa_run.Run(program, "; ".join([
    "dialog:none", "screen:settings", "wait:3",
    click(LANGUAGE), "key:ArrowDown", "key:ArrowDown", "key:Enter", "wait:5", "quit"]), extra_env=env)
try:
    settings = json.loads(run.settings())
    checks.check(settings.get("language") == "Ja", f"two rows down from English and Enter picks 日本語: {settings.get('language')!r}")
finally:
    run.close()

# "Change…" clicked twice while the dialog is open starts one dialog; its answer becomes the
# folder. The dialog is the desktop portal's on the session bus, else zenity's (a stand-in on
# PATH). The row's hint shows a failed "Start with Windows" and the switch stays off.
fake = qa_run.tempfile.mkdtemp(prefix="orvelle-zenity-")
picked = os.path.join(fake, "Pictures", "Phone shots")
os.makedirs(picked)
zenity_log = os.path.join(fake, "zenity.log")
with open(os.path.join(fake, "zenity"), "w") as f:
    f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> {zenity_log}\nsleep 1\nprintf '%s\\n' '{picked}'\n")
os.chmod(os.path.join(fake, "zenity"), 0o755)
CHANGE = (396, 366)
for way, services in (("the portal", [f"chooser:{picked}"]), ("zenity", [])):
    if os.path.exists(zenity_log):
        os.remove(zenity_log)
    run = qa_run.Run(program, "; ".join([
        "dialog:none", "screen:settings", "wait:3", "shot:@hint",
        "click:396,366", "click:396,366", "wait:120", "shot:@folder",
        click(AUTOSTART), "wait:3", "shot:@failed", "quit"]),
        extra_env=dict(env, PATH=fake + os.pathsep + os.environ["PATH"], XDG_CONFIG_HOME="/dev/null"), services=services)
    try:
        zenity_calls = open(zenity_log).read().splitlines() if os.path.exists(zenity_log) else []
        portal_calls = [c for c in run.bus_calls() if c["method"] == "OpenFile"]
        if services:
            checks.check(len(portal_calls) == 1 and portal_calls[0]["directory"] and not zenity_calls,
                         f"{way}: two clicks open one folder dialog: {portal_calls} {zenity_calls}")
        else:
            checks.check(len(zenity_calls) == 1 and zenity_calls[0].startswith("--file-selection --directory"),
                         f"{way}: two clicks open one folder dialog: {zenity_calls}")
        settings = json.loads(run.settings())
        checks.check(settings.get("save_dir") == picked, f"{way}: the picked folder is saved: {settings.get('save_dir')!r}")
        row = (74, 350, 330, 382)
        checks.check(run.shot("hint").crop(row).tobytes() != run.shot("folder").crop(row).tobytes(),
                     f"{way}: the folder row shows the picked folder")
        checks.check(settings.get("start_with_windows") is False, "a failed autostart leaves the setting off")
        hint = (476, 256, 700, 276)
        checks.check(run.shot("folder").crop(hint).tobytes() != run.shot("failed").crop(hint).tobytes(),
                     "the failure replaces the row's hint")
        knob = run.shot("failed").getpixel((824, 254))
        checks.check(near(knob, hexc(0xA7AFBB), 10), f"the switch stays off: knob {knob}")
    finally:
        run.close()
shutil.rmtree(fake, ignore_errors=True)
checks.finish()
