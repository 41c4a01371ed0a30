#!/usr/bin/env python3
"""Drives the demo in a real SDL window with xdotool, as a person would:
the keyboard and the mouse, never the answers file. It takes another path
than the defaults: another directory, the tutorial unticked, NO to the
release notes, German. Each dialog is answered while it is open; the rest
get Enter. Keys sent to a window that has not yet taken the focus are lost
under load, so a dialog still open a while after its answer is answered
again (each answer may be given twice: the directory is typed over, a
click on a radio button or on NO chooses the same again, and the tick box
is only clicked the first time).

    drive_demo.py TRANSCRIPT WINDOW PID
"""
import json
import os
import subprocess
import sys
import time

log_path, window, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])


def xdo(*args):
    subprocess.run(["xdotool", *args], check=False)


def key(*names):
    xdo("key", "--window", window, "--delay", "60", *names)


def click(control, dialog):
    """Clicks the middle of the part of the control inside its dialog (a
    radio button may be wider than the dialog it sits in)."""
    x, y, w, h = control["rect"]
    dx, dy, dw, dh = dialog["rect"]
    left, right = max(x, dx), min(x + w, dx + dw)
    top, bottom = max(y, dy), min(y + h, dy + dh)
    xdo("mousemove", "--window", window, str((left + right) // 2), str((top + bottom) // 2), "sleep", "0.2",
        "click", "1")


def alive():
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def events():
    out = []
    try:
        with open(log_path, encoding="utf-8") as log:
            for line in log:
                try:
                    out.append(json.loads(line))
                except json.JSONDecodeError:
                    break  # a line being written
    except FileNotFoundError:
        pass
    return out


def control_with(dialog, text):
    for c in dialog.get("controls", []):
        if text in c.get("text", "").replace("&", ""):
            return c
    return None


def answer(dialog, again):
    """Answers one dialog; False when it takes no answer of ours."""
    if dialog.get("template") == 460:  # the floating Quit button
        return True
    if control_with(dialog, "Type another directory"):
        key("End", *(["BackSpace"] * 40))
        xdo("type", "--window", window, "--delay", "60", "c:\\tools\\demo")
        key("Return")
    elif control_with(dialog, "Tutorial files"):
        if not again:
            click(control_with(dialog, "Tutorial files"), dialog)
        key("Return")
    elif control_with(dialog, "release notes"):
        click(control_with(dialog, "NO"), dialog)
    elif control_with(dialog, "Deutsch"):
        click(control_with(dialog, "Deutsch"), dialog)
        key("Return")
    elif any(c.get("class") == "BUTTON" for c in dialog.get("controls", [])):
        key("Return")
    else:
        return False
    return True


RETRY_AFTER = 3.0  # seconds a dialog may stay open after its answer
answered = {}  # seq -> when it was last answered
deadline = time.time() + 150
while alive() and time.time() < deadline:
    evs = events()
    shown = {}
    for e in evs:
        if e.get("event") == "show" and e.get("kind") in ("dialog", "messagebox"):
            shown[e["window"]] = e
        elif e.get("event") in ("destroy", "hide") and e.get("window") in shown:
            del shown[e["window"]]
    # The newest dialog that is still open and has not been answered.
    now = time.time()
    todo = [d for d in shown.values()
            if d.get("template") != 460 and now - answered.get(d["seq"], 0) > RETRY_AFTER]
    if todo:
        dialog = max(todo, key=lambda d: d["seq"])
        again = dialog["seq"] in answered
        time.sleep(0.3)  # let it take the focus
        if answer(dialog, again):
            answered[dialog["seq"]] = time.time()
    time.sleep(0.2)
sys.exit(0 if not alive() else 1)
