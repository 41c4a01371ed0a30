#!/usr/bin/env bash
# The demo installed in a real SDL window under Xvfb with the mouse alone:
# every dialog is answered by clicks at the centres of its controls, read
# from the transcript's show events (xdotool, no key pressed). A click on
# the entry field places the caret (the typed "2" then lands after the
# default directory), one on a check box ticks it, one on a radio button
# chooses it, and the buttons' clicks carry the run to its end; the
# installed tree shows each.
#   bash sdl_clicks.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
bin="$(realpath "$1")"
demo_disk="$2/examples/demo"

begin_display_test Xvfb xdotool python3

start_xvfb 1024x768x24

ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$bin" --ui sdl --prefix "$tmp/prefix" \
  --log "$tmp/log.jsonl" --save-answers "$tmp/saved.answers" --timeout 120 "$demo_disk" >"$tmp/out" 2>&1 &
run_pid=$!
wait_for_window

# For each dialog shown, the clicks it gets: the centre of each control
# named, in turn; "+TEXT" types TEXT after the click before.
python3 - "$tmp/log.jsonl" "$window" "$run_pid" >"$tmp/driver.out" 2>&1 <<'PY'
import json, os, subprocess, sys, time
log, window, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
# What each kind of dialog gets, by the texts of its controls (the option
# slots a dialog leaves unused keep their template's "Text" and are hidden).
plans = [
    ({"C:\\DEMO", "Continue"}, ["C:\\DEMO", "+2", "Continue"]),
    ({"Sample documents [120 Kbyte(s)]"}, ["Sample documents [120 Kbyte(s)]", "Continue"]),
    ({"YES", "NO"}, ["YES"]),
    ({"English", "Deutsch"}, ["Deutsch", "Continue"]),
    ({"Continue"}, ["Continue"]),
]
def alive():
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False
def click(x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], check=False)
done, pos = set(), 0
deadline = time.time() + 100
while time.time() < deadline and alive():
    with open(log) as f:
        f.seek(pos)
        lines = f.readlines()
    if lines and not lines[-1].endswith("\n"):
        lines.pop()
    for line in lines:
        pos += len(line.encode())
        e = json.loads(line)
        if e.get("event") != "show" or e.get("kind") != "dialog" or e["seq"] in done:
            continue
        done.add(e["seq"])
        controls = {c.get("text"): c for c in e.get("controls", []) if c.get("text") not in (None, "Text")}
        plan = next((p for names, p in plans if names <= set(controls)), None)
        if not plan:
            continue
        time.sleep(0.4)  # painted and waiting
        for step in plan:
            if step.startswith("+"):
                subprocess.run(["xdotool", "type", "--window", window, step[1:]], check=False)
            else:
                # The centre of what shows of the control: an option's
                # row reaches past the dialog's right edge.
                x, y, w, h = controls[step]["rect"]
                dx, dy, dw, dh = e["rect"]
                left, right = max(x, dx), min(x + w, dx + dw)
                top, bottom = max(y, dy), min(y + h, dy + dh)
                click((left + right) // 2, (top + bottom) // 2)
            time.sleep(0.3)
        print("answered:", e.get("caption"), plan, flush=True)
    if any('"event":"exit"' in l for l in lines):
        break
    time.sleep(0.1)
PY
status=0
for _ in $(seq 100); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.2
done
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "sdl run: status $status: $(tail -3 "$tmp/out"); driver: $(tail -15 "$tmp/driver.out")"
grep -q '"code":1,"event":"exit"' "$tmp/log.jsonl" ||
  fail "the installer did not run to its end: $(tail -5 "$tmp/driver.out")"
c="$tmp/prefix/drive_c"
[ -f "$c/DEMO2/DEMO.TXT" ] || fail "the click did not place the caret in the entry field (no C:\\DEMO2): $(ls "$c")"
# What the clicks chose, as the run recorded the answers.
answers=$(cat "$tmp/saved.answers")
grep -q ': check "Sample documents \[120 Kbyte(s)\]"$' <<<"$answers" ||
  fail "the click on the Sample documents box did not tick it: $answers"
grep -q ': choose "Deutsch"$' <<<"$answers" || fail "the click on Deutsch did not choose it: $answers"
grep -q '"caption":"Sprache: Deutsch"' "$tmp/log.jsonl" || fail "the run did not go on in German"
echo "every dialog of the demo answered by clicks in the SDL window: ok"
