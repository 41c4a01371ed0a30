#!/usr/bin/env bash
# The host's exit status against the installer's own exit code, on real
# runs: the script ran to its end (0), an [exit] section (1), an answer left
# unused (1), a [Goto] to itself stopped by the watchdog between two
# sections (2, as a stop: the watchdog's note, an exit event with code 0,
# the stop and the summary on stderr);
# and the screenshots of a run, numbered in order and named by caption.
#   bash host_status.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"

# run NAME STATUS CODE SCRIPT [OPTIONS...]: CODE is the code of the
# transcript's one exit event.
run() {
  local name="$1" want_status="$2" want_code="$3" script="$4"
  shift 4
  local dir="$tmp/$name" status=0
  mkdir -p "$dir/disk"
  printf '%b' "$script" >"$dir/disk/INSTALL.INF"
  "$bin" --ui headless --prefix "$dir/prefix" --log "$dir/log.jsonl" "$@" "$dir/disk" >/dev/null 2>"$dir/err" ||
    status=$?
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, not $want_status: $(cat "$dir/err")"
  grep -q "\"code\":$want_code,\"event\":\"exit\"" "$dir/log.jsonl" || fail "$name: no exit event with code $want_code"
  [ "$(grep -c '"event":"exit"' "$dir/log.jsonl")" -eq 1 ] || fail "$name: not one exit event"
}

inform='[dialog]\r\ncaption="Demo Setup"\r\n[inform]\r\n"Hello"\r\n[inform]\r\n"Bye"\r\n'
printf 'click Continue\nclick Never\n' >"$tmp/unused.txt"
run finished 0 1 "$inform" --timeout 30 --screenshots "$tmp/shots"
run exit-section 1 0 '[exit]\r\n"Stopped"\r\n' --timeout 30
run unused-answer 1 1 "$inform" --timeout 30 --answers "$tmp/unused.txt"
run goto-itself 2 0 '[Goto]:top\r\ntop\r\n' --timeout 1
# The watchdog's note, the windows closed, the exit event as the last line.
grep -q '"event":"note".*"text":"watchdog' "$tmp/goto-itself/log.jsonl" || fail "goto-itself: no watchdog note"
tail -n 1 "$tmp/goto-itself/log.jsonl" | grep -q '"code":0,"event":"exit"' ||
  fail "goto-itself: the exit event is not the last line"
grep -q "^infsetup: the run did not finish in time and was stopped$" "$tmp/goto-itself/err" ||
  fail "goto-itself: no stop on stderr: $(cat "$tmp/goto-itself/err")"
grep -q "^infsetup: stopped: 0 files written, " "$tmp/goto-itself/err" ||
  fail "goto-itself: no summary line: $(cat "$tmp/goto-itself/err")"

# One picture per new screen, in order: Program Manager's window, the main
# window, the Quit button (no caption) and each dialog's.
names="$(cd "$tmp/shots" 2>/dev/null && ls)"
want='001-Program_Manager.png\n002-Demo_Setup.png\n003-Quit.png\n004-Demo_Setup.png\n005-Demo_Setup.png'
[ "$names" = "$(printf "$want")" ] || fail "screenshots: $names"
for png in "$tmp/shots"/*.png; do
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
done

[ "$failures" -eq 0 ] && echo "host status: all cases passed"
exit $((failures > 0))
