#!/usr/bin/env bash
# The SDL window on a screen too small for the scale asked: under Xvfb at
# 1024x768, --scale 2 (1280x960) falls back to the largest scale that fits,
# says so in one line on stderr, opens the window wholly on the screen, and
# clicks land where the transcript says the buttons are.
#   bash sdl_scale.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
bin="$(realpath "$1")"
demo="$(dirname "$bin")/tools/machine-demo/machine-demo"

begin_display_test Xvfb xdotool python3
[ -x "$demo" ] || fail "$demo is not built"
mkdir -p "$tmp/disk"
start_xvfb 1024x768x24

ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$demo" --ui sdl --scale 2 --prefix "$tmp/sdl" \
  --log "$tmp/sdl.jsonl" --timeout 120 "$tmp/disk" >/dev/null 2>"$tmp/sdl.err" &
run_pid=$!
wait_for_window

grep -q "^infsetup: --scale 2 does not fit the screen of 1024x768; using --scale 1$" "$tmp/sdl.err" ||
  fail "no fallback message: $(cat "$tmp/sdl.err")"
[ "$(grep -c . "$tmp/sdl.err")" -eq 1 ] || fail "more than one line on stderr: $(cat "$tmp/sdl.err")"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1024 ] && [ $((Y + HEIGHT)) -le 768 ] ||
  fail "the window is at $X,$Y size ${WIDTH}x$HEIGHT, not wholly on the screen"
[ "$WIDTH" -eq 640 ] && [ "$HEIGHT" -eq 480 ] || fail "the window is ${WIDTH}x$HEIGHT, not 640x480"

read -r x y < <(button_centre "$tmp/sdl.jsonl" "Machine Demo" "Continue") ||
  fail "no Continue button in the transcript"
xdotool mousemove --window "$window" "$x" "$y" sleep 0.2 click 1
read -r x y < <(button_centre "$tmp/sdl.jsonl" "Machine Demo" "Yes") ||
  fail "no Yes button in the transcript"
xdotool mousemove --window "$window" "$x" "$y" sleep 0.2 click 1

status=0
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "sdl run: status $status: $(cat "$tmp/sdl.err")"
[ -f "$tmp/sdl/drive_c/DEMO/DEMO.TXT" ] || fail "the clicks did not reach the demo: its file was not written"
echo "sdl scale: fell back to a scale that fits, window on the screen, clicks landed"
