"""Shared by the scripts that drive the demo in a real SDL window with
xdotool, as a person would: the transcript read as it grows, clicks at the
middle of a control, and the loop that answers each dialog while it is
open. Keys and clicks sent to a window that has not yet taken the focus
are lost under load, so a dialog still open a while after its answer is
answered again, with `again` set (an answer that must not be given twice,
such as ticking a box, is left out then).
"""
import json
import os
import subprocess
import time

RETRY_AFTER = 3.0  # seconds a dialog may stay open after its answer


class Window:
    def __init__(self, log_path, window, pid):
        self.log_path, self.window, self.pid = log_path, window, pid

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], check=False)

    def key(self, *names):
        self.xdo("key", "--window", self.window, "--delay", "60", *names)

    def type(self, text):
        self.xdo("type", "--window", self.window, "--delay", "60", text)

    def click(self, control, dialog):
        """Clicks the middle of the part of the control inside its dialog (a
        radio button may be wider than the dialog it sits in)."""
        x, y, w, h = control["rect"]
        dx, dy, dw, dh = dialog["rect"]
        left, right = max(x, dx), min(x + w, dx + dw)
        top, bottom = max(y, dy), min(y + h, dy + dh)
        self.xdo("mousemove", "--window", self.window, str((left + right) // 2), str((top + bottom) // 2),
                 "sleep", "0.2", "click", "1")

    def alive(self):
        try:
            os.kill(self.pid, 0)
            return True
        except OSError:
            return False

    def events(self):
        out = []
        try:
            with open(self.log_path, encoding="utf-8") as log:
                for line in log:
                    try:
                        out.append(json.loads(line))
                    except json.JSONDecodeError:
                        break  # a line being written
        except FileNotFoundError:
            pass
        return out

    def drive(self, answer, seconds=150):
        """Calls answer(dialog, again) for the newest dialog that is open and
        not answered, until the run ends; True when it ended."""
        answered = {}  # seq -> when it was last answered
        deadline = time.time() + seconds
        while self.alive() and time.time() < deadline:
            shown = {}
            for e in self.events():
                if e.get("event") == "show" and e.get("kind") in ("dialog", "messagebox"):
                    shown[e["window"]] = e
                elif e.get("event") in ("destroy", "hide") and e.get("window") in shown:
                    del shown[e["window"]]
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
        return not self.alive()


def control_with(dialog, text):
    for c in dialog.get("controls", []):
        if text in c.get("text", "").replace("&", ""):
            return c
    return None
