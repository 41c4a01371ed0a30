#!/usr/bin/env bash
# The host's exit status against the installer's own exit code, on real
# runs: the script ran to its end (0), an [exit] section (1), an answer left
# unused (1), a [Goto] to itself stopped by the watchdog (2, the
# transcript ending with the watchdog's note and an exit event with code 2);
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
run goto-itself 2 2 '[Goto]:top\r\ntop\r\n' --timeout 1
# The watchdog's note, then the exit event as the last line.
tail -n 2 "$tmp/goto-itself/log.jsonl" | head -n 1 | grep -q '"event":"note".*"text":"watchdog' ||
  fail "goto-itself: the watchdog's note is not just before the end"
tail -n 1 "$tmp/goto-itself/log.jsonl" | grep -q '"code":2,"event":"exit"' ||
  fail "goto-itself: the exit event is not the last line"
[ "$(wc -l <"$tmp/goto-itself/err")" -eq 1 ] || fail "goto-itself: not one line on stderr"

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
