#!/usr/bin/env python3
"""Answers every dialog of the demo in a real SDL window with the mouse
alone, each click at the middle of a control: the entry field (then "2" is
typed, after the default directory if the click placed the caret), the
Sample documents box, YES, Deutsch, and the buttons that go on.

    click_demo.py TRANSCRIPT WINDOW PID
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_demo import Window, control_with  # noqa: E402

w = Window(sys.argv[1], sys.argv[2], int(sys.argv[3]))


def button(dialog, text):
    for c in dialog.get("controls", []):
        if c.get("class") == "BUTTON" and c.get("text", "").replace("&", "") == text:
            return c
    return None


def answer(dialog, again):
    """Answers one dialog; False when it takes no answer of ours."""
    go_on = button(dialog, "Continue") or button(dialog, "OK")
    if control_with(dialog, "Type another directory"):
        if not again:
            w.click(control_with(dialog, "C:\\DEMO"), dialog)
            w.type("2")
        w.click(go_on, dialog)
    elif control_with(dialog, "Sample documents"):
        if not again:
            w.click(control_with(dialog, "Sample documents"), dialog)
        w.click(go_on, dialog)
    elif button(dialog, "YES") and button(dialog, "NO"):
        w.click(button(dialog, "YES"), dialog)
    elif button(dialog, "Deutsch"):
        w.click(button(dialog, "Deutsch"), dialog)
        w.click(go_on, dialog)
    elif go_on:
        w.click(go_on, dialog)
    else:
        return False
    print("answered:", dialog.get("caption"), "again" if again else "", flush=True)
    return True


sys.exit(0 if w.drive(answer) else 1)
