#!/usr/bin/env bash
# The installer itself in a real SDL window under Xvfb: the demo disk is
# installed with the keyboard (xdotool presses Enter, as a person taking
# every default would), and ends as the headless run does: exit status 0,
# the files on C:, the Program Manager group, screenshots.
#   bash sdl_installer.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
bin="$(realpath "$1")"
demo_disk="$2/examples/demo"

begin_display_test Xvfb xdotool

start_xvfb 1024x768x24

# SDL's video drivers leave allocations behind at exit; the headless tests
# check the machine's own leaks.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$bin" --ui sdl --prefix "$tmp/prefix" \
  --log "$tmp/log.jsonl" --screenshots "$tmp/shots" --timeout 120 "$demo_disk" >"$tmp/out" 2>&1 &
run_pid=$!
wait_for_window

# Enter for whatever waits, until the run ends (at most about 90 s).
for _ in $(seq 300); do
  kill -0 "$run_pid" 2>/dev/null || break
  xdotool key --window "$window" Return 2>/dev/null
  sleep 0.3
done
status=0
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "sdl run: status $status: $(tail -3 "$tmp/out")"
grep -q '"code":1,"event":"exit"' "$tmp/log.jsonl" || fail "the installer did not run to its end"
# A run in a window ends with the summary line too; its boxes were seen on
# screen and are not repeated on stderr.
grep -q "^infsetup: finished: .* 0 failed, .*1 group made, .*; transcript: $tmp/log.jsonl\$" "$tmp/out" ||
  fail "no summary line: $(grep '^infsetup: ' "$tmp/out")"
for f in DEMO/DEMO.TXT DEMO/DOCS/MANUAL.TXT DEMO/SETTINGS.INI WINDOWS/DEMOAPPL.GRP WINDOWS/PROGMAN.INI; do
  [ -f "$tmp/prefix/drive_c/$f" ] || fail "C:\\$f was not installed"
done
"$bin" groups --prefix "$tmp/prefix" | grep -q "Demo Application" || fail "no Demo Application group"
ls "$tmp/shots"/*.png >/dev/null 2>&1 || fail "no screenshot was written"
echo "the demo installs in the SDL window: ok"
