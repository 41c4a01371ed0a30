# Sourced by the end-to-end scripts that need a display server of their own.
# begin_display_test TOOL...: what such a script does first. When one of
# the tools is not installed it says so and ends the script with status 0;
# else it makes the temporary directory `tmp`, defines `fail` (one FAIL
# line, then status 1), and at exit ends the program the script keeps in
# `run_pid` (when set), then Xvfb, and removes `tmp`.
begin_display_test() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 0
    fi
  done
  tmp="$(mktemp -d)"
  xvfb_pid=""
  run_pid=""
  trap end_display_test EXIT
}
end_display_test() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
fail() {
  echo "FAIL: $*"
  exit 1
}

# start_xvfb GEOMETRY: starts Xvfb with a screen of GEOMETRY (e.g.
# 1024x768x24) on a display number it finds free itself, so that scripts
# run side by side never share one; sets xvfb_pid and DISPLAY, and waits
# until it answers. Comes after begin_display_test.
start_xvfb() {
  local geometry="$1" number=""
  : >"$tmp/xvfb.display"
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$tmp/xvfb.display" >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    # The number is written whole, with its newline, once the server is up.
    [ "$(wc -l <"$tmp/xvfb.display")" -ge 1 ] && number="$(head -1 "$tmp/xvfb.display")" && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
  for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "Xvfb did not answer on $DISPLAY: $(cat "$tmp/xvfb.log")"
}

# wait_for_window: sets `window` to the program's window once it is shown
# (at most 30 s).
wait_for_window() {
  window="$(timeout 30 xdotool search --sync --onlyvisible --name '^infsetup$' | head -1)"
  [ -n "$window" ] || fail "the SDL window did not appear"
}

# button_centre TRANSCRIPT CAPTION TEXT: waits (at most 30 s) for the
# transcript to show a dialog of that caption with a control of that text,
# and prints the control's centre in window coordinates ("X Y"); status 1
# when none came.
button_centre() {
  local transcript="$1" caption="$2" text="$3"
  for _ in $(seq 300); do
    if python3 - "$transcript" "$caption" "$text" <<'PY'; then return 0; fi
import json, sys
path, caption, text = sys.argv[1:4]
found = None
for line in open(path, encoding="utf-8"):
    try:
        e = json.loads(line)
    except json.JSONDecodeError:
        continue  # a line being written
    if e.get("event") == "show" and e.get("kind") == "dialog" and e.get("caption") == caption:
        for c in e.get("controls", []):
            if c.get("text", "").replace("&", "") == text:
                x, y, w, h = c["rect"]
                found = (x + w // 2, y + h // 2)
if not found:
    sys.exit(1)
print(*found)
PY
    sleep 0.1
  done
  return 1
}
