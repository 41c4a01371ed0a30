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
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_demo import Window, control_with  # noqa: E402

w = Window(sys.argv[1], sys.argv[2], int(sys.argv[3]))
key, click = w.key, w.click


def answer(dialog, again):
    """Answers one dialog; False when it takes no answer of ours."""
    if dialog.get("template") == 460:  # the floating Quit button
        return True
    if control_with(dialog, "Type another directory"):
        key("End", *(["BackSpace"] * 40))
        w.type("c:\\tools\\demo")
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


sys.exit(0 if w.drive(answer) else 1)
