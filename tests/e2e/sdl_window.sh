#!/usr/bin/env bash
# The SDL display for real, under Xvfb: the display's own test takes a real
# click and keys; the machine demo opens its window,
# the screens are captured, xdotool clicks Continue and then Yes where the
# transcript says the buttons are, and the transcript equals that of a
# headless run answered from an answers file (under the documented filter).
#   bash sdl_window.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
bin="$(realpath "$1")"
src="$2"
demo="$(dirname "$bin")/tools/machine-demo/machine-demo"
filter="$src/scripts/transcript-filter.py"
scale=2

begin_display_test Xvfb xdotool python3
[ -x "$demo" ] || fail "$demo is not built"
mkdir -p "$tmp/disk"

# The headless run, answered from a file.
printf 'click Continue\nanswer yes\n' >"$tmp/answers.txt"
"$demo" --ui headless --prefix "$tmp/headless" --log "$tmp/headless.jsonl" --answers "$tmp/answers.txt" \
  --timeout 60 "$tmp/disk" >/dev/null || fail "headless run: status $?"

# A display of our own.
start_xvfb 1600x1200x24

# The display's own test, which skips itself without a display server.
display_test="$(dirname "$bin")/tests/test_platform"
if [ -x "$display_test" ]; then
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$display_test" \
    --gtest_filter='DisplayTest.SdlWindowShowsTheFramebufferAndTakesInput' >"$tmp/display-test.log" 2>&1 ||
    fail "the SDL display test failed: $(tail -20 "$tmp/display-test.log")"
  grep -q "SKIPPED" "$tmp/display-test.log" && fail "the SDL display test skipped itself under Xvfb"
fi

# SDL's video drivers (X11, libdbus) leave allocations behind at exit; the
# machine's own leaks are checked by the headless run above.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$demo" --ui sdl --scale "$scale" --prefix "$tmp/sdl" --log "$tmp/sdl.jsonl" --screenshots "$tmp/shots" \
  --timeout 120 "$tmp/disk" >/dev/null 2>"$tmp/sdl.err" &
run_pid=$!
wait_for_window

click_at() {
  local x="$1" y="$2"
  xdotool mousemove --window "$window" $((x * scale)) $((y * scale)) sleep 0.2 click 1
}

read -r x y < <(button_centre "$tmp/sdl.jsonl" "Machine Demo" "Continue") ||
  fail "no Continue button in the transcript"
click_at "$x" "$y"
# The message box comes after the dialog, with the same caption.
read -r x y < <(button_centre "$tmp/sdl.jsonl" "Machine Demo" "Yes") ||
  fail "no Yes button in the transcript"
click_at "$x" "$y"

status=0
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "sdl run: status $status: $(cat "$tmp/sdl.err")"
[ -f "$tmp/sdl/drive_c/DEMO/DEMO.TXT" ] || fail "the demo's file was not written"
ls "$tmp/shots"/*.png >/dev/null 2>&1 || fail "no screenshot was written"
png="$(ls "$tmp/shots"/*.png | head -1)"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"

python3 "$filter" "$tmp/headless.jsonl" >"$tmp/headless.txt" || fail "filter failed"
python3 "$filter" "$tmp/sdl.jsonl" >"$tmp/sdl.txt" || fail "filter failed"
grep -q '"event": "messagebox"' "$tmp/sdl.txt" || fail "no message box in the sdl transcript"
diff -u "$tmp/headless.txt" "$tmp/sdl.txt" || fail "the sdl transcript differs from the headless one"

# The answers file drives a run in the window too.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$demo" --ui sdl --prefix "$tmp/sdl-answers" \
  --log "$tmp/sdl-answers.jsonl" --answers "$tmp/answers.txt" --timeout 60 "$tmp/disk" >/dev/null 2>"$tmp/sdl.err" ||
  fail "sdl run with answers: status $?: $(cat "$tmp/sdl.err")"
python3 "$filter" "$tmp/sdl-answers.jsonl" >"$tmp/sdl-answers.txt" || fail "filter failed"
diff -u "$tmp/headless.txt" "$tmp/sdl-answers.txt" || fail "the answered sdl transcript differs from the headless one"
echo "sdl window: shown, clicked, answered from a file, screenshot taken, transcripts equal"
