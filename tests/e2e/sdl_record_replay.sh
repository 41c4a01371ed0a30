#!/usr/bin/env bash
# A person installs the demo in the SDL window under Xvfb (real keys and
# clicks from xdotool, another path than the defaults) while --save-answers
# records it; the recording, replayed headless on a fresh prefix, gives the
# same file, profile, Program Manager and exit events.
#   bash sdl_record_replay.sh BINARY SOURCE_DIR
set -uo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/lib/xvfb.sh"
bin="$(realpath "$1")"
demo="$2/examples/demo"

begin_display_test Xvfb xdotool python3

start_xvfb 1024x768x24
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$bin" --ui sdl --prefix "$tmp/p1" \
  --log "$tmp/t1.jsonl" --save-answers "$tmp/recorded.answers" --timeout 150 "$demo" >"$tmp/out1" 2>&1 &
run_pid=$!
wait_for_window
python3 "$here/lib/drive_demo.py" "$tmp/t1.jsonl" "$window" "$run_pid" || fail "the run did not end"
status=0
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "sdl run: status $status: $(tail -3 "$tmp/out1")"
[ -f "$tmp/p1/drive_c/TOOLS/DEMO/DEMO.TXT" ] || fail "the person's directory C:\\TOOLS\\DEMO was not used"

"$bin" --ui headless --prefix "$tmp/p2" --log "$tmp/t2.jsonl" --answers "$tmp/recorded.answers" "$demo" \
  >"$tmp/out2" 2>&1 || fail "headless replay: status $?: $(cat "$tmp/out2") / $(cat "$tmp/recorded.answers")"
python3 "$here/lib/effects.py" "$tmp/t1.jsonl" >"$tmp/e1" || fail "cannot read the recording run's transcript"
python3 "$here/lib/effects.py" "$tmp/t2.jsonl" >"$tmp/e2" || fail "cannot read the replay's transcript"
diff -u "$tmp/e1" "$tmp/e2" >"$tmp/diff" || fail "the replay differs: $(head -30 "$tmp/diff")"
echo "recorded in the window, replayed headless: the same installation"
