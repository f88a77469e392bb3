#!/usr/bin/python3
"""The folder dialog through a stand-in desktop portal on a private session bus, and through
zenity (a stand-in on PATH) where no portal takes the request. Run under dbus-run-session."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_checks import Driver, check, failures, pump  # noqa: E402
from desktop_stand_ins import Portal  # noqa: E402

work = tempfile.mkdtemp(prefix="orvelle-picker-")
fake_bin = os.path.join(work, "bin")
os.makedirs(fake_bin)
zenity_log, zenity_answer = os.path.join(work, "zenity.log"), os.path.join(work, "zenity.answer")
with open(os.path.join(fake_bin, "zenity"), "w") as f:
    f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{zenity_log}'\n. '{zenity_answer}'\n")
os.chmod(os.path.join(fake_bin, "zenity"), 0o755)


def zenity_answers(script):
    """What the stand-in zenity does next; None takes it off PATH."""
    if os.path.exists(zenity_log):
        os.remove(zenity_log)
    if script is None:
        os.rename(os.path.join(fake_bin, "zenity"), os.path.join(work, "zenity.off"))
        return
    if os.path.exists(os.path.join(work, "zenity.off")):
        os.rename(os.path.join(work, "zenity.off"), os.path.join(fake_bin, "zenity"))
    with open(zenity_answer, "w") as f:
        f.write(script + "\n")


def zenity_args():
    return open(zenity_log).read() if os.path.exists(zenity_log) else None


# Only the stand-in on PATH: a real zenity must neither answer nor open a window.
env = dict(os.environ, PATH=fake_bin)
driver = Driver([sys.argv[1]], env)
START = "/home/anna/Pictures"
try:
    # The portal's answers, each sent before the reply to the call unless said otherwise: the
    # request is subscribed to before the call, so none is missed.
    cases = [
        (("pick", "/home/anna/My Shots"), True, "picked /home/anna/My Shots"),
        (("pick", "/tmp/Ünïcode, 'quoted' & 100%"), True, "picked /tmp/Ünïcode, 'quoted' & 100%"),
        (("pick", "/home/anna/later"), False, "picked /home/anna/later"),
        (("cancel",), True, "cancelled"),
        (("other",), True, "error folder picker: the portal's dialog ended without an answer"),
        (("uri", "https://example.org/shots"), True,
         "error folder picker: the portal chose https://example.org/shots, not a local folder"),
        (("uri", "file://elsewhere.example/shots"), True,
         "error folder picker: the portal chose file://elsewhere.example/shots, not a local folder"),
    ]
    zenity_answers("printf '/never/asked\\n'")
    for answer, early, expected in cases:
        portal = Portal(chooser=[answer], early=early)
        got = driver.ask(f"pick {START}")
        check(got == expected, f"portal {answer[0]} ({'before' if early else 'after'} the reply): {got}")
        call = portal.calls[0] if portal.calls else {}
        check(call.get("directory") is True and call.get("current_folder") == START.encode() + b"\0"
              and call.get("token") and call.get("parent") == "" and call.get("title") == "Recordings & screenshots",
              f"OpenFile asks for a folder, starting at {START}: {call}")
        portal.close()
    check(zenity_args() is None, "zenity is not started while a portal answers")

    portal = Portal(chooser=[("pick", "/x")])
    check(driver.ask("pick") == "picked /x" and portal.calls[0]["current_folder"] is None,
          "without a start folder none is passed")
    portal.close()

    # A portal that goes away with its dialog open ends the wait.
    portal = Portal(chooser=[("hold",)])
    driver.send("pick")
    check(pump(lambda: portal.calls), "the held dialog is open")
    portal.close()
    got = driver.line()
    check(got == "error folder picker: the portal went away", f"the portal gone while open: {got}")

    # No portal on the bus, or one without a file chooser: zenity, as it answers.
    zenity_cases = [
        ("printf '/home/anna/My Shots\\n'", "picked /home/anna/My Shots"),
        ("exit 1", "cancelled"),
        ("exit 0", "cancelled"),
        ("exit 255", "error folder picker: zenity ended with status 255"),
    ]
    for script, expected in zenity_cases:
        zenity_answers(script)
        got = driver.ask(f"pick {START}")
        check(got == expected, f"no portal, zenity {script!r}: {got}")
        check(zenity_args() == f"--file-selection\n--directory\n--filename={START}/\n",
              f"zenity opens inside the start folder: {zenity_args()!r}")
    zenity_answers("kill -9 $$")
    got = driver.ask("pick")
    check(got == "error folder picker: zenity ended by signal 9", f"zenity killed: {got}")

    settings_only = Portal(settings=(1, 1))
    zenity_answers("printf '/from/zenity\\n'")
    check(driver.ask("pick") == "picked /from/zenity", "a portal without a file chooser: zenity")
    settings_only.close()

    zenity_answers(None)
    got = driver.ask("pick")
    check(got.startswith("error folder picker: no desktop portal answered (") and "org.freedesktop.portal.Desktop" in got
          and got.endswith(") and zenity is not installed"), f"neither a portal nor zenity: the line says why: {got}")

    # No session bus at all.
    zenity_answers("printf '/no/bus\\n'")
    lonely = Driver([sys.argv[1]], dict(env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-bus")))
    got = lonely.ask("pick")
    check(got == "picked /no/bus", f"without a session bus: zenity: {got}")
    check(lonely.finish() == 0, "the second driver ends cleanly")
finally:
    status = driver.finish()
    shutil.rmtree(work, ignore_errors=True)
check(status == 0, "the driver ends cleanly")
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
