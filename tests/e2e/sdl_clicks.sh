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

python3 "$(dirname "${BASH_SOURCE[0]}")/lib/click_demo.py" "$tmp/log.jsonl" "$window" "$run_pid" \
  >"$tmp/driver.out" 2>&1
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
