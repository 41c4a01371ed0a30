#!/usr/bin/env bash
# A FIFO where a command reads a file (a disk, a transcript, a run's
# journal) is refused in one line with status 2, never waited on; one in
# place of a saved copy keeps that entry and undoes the rest. A command that
# has not answered in 60 s is stuck on the FIFO and killed.
#   bash host_fifos.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/undo_lib.sh" "$@"
export XDG_DATA_HOME="$tmp/xdg" HOME="$tmp/home"
mkfifo "$tmp/fifo"

# run EXPECTED_STATUS EXPECTED_TEXT ARGS...: status, and EXPECTED_TEXT in
# stderr (with status 2, as its only line).
run() {
  local want="$1" text="$2" status=0
  shift 2
  timeout -s KILL 60 "$bin" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  local problem=""
  [ "$status" -eq 137 ] && problem="hung (killed)"
  [ "$status" -eq "$want" ] || problem="$problem; status $status, not $want"
  [ "$want" -eq 2 ] && [ "$(wc -l <"$tmp/err")" -ne 1 ] && problem="$problem; $(wc -l <"$tmp/err") lines on stderr"
  grep -qF -- "$text" "$tmp/err" || problem="$problem; stderr lacks '$text'"
  [ -n "$problem" ] && fail "$* -> $problem: $(head -3 "$tmp/err")"
}

run 2 "the disk $tmp/fifo is not" --ui headless --prefix "$tmp/p0" "$tmp/fifo"
run 2 "the disk $tmp/fifo is not" dir "$tmp/fifo"
run 2 "$tmp/fifo is not a regular file" report "$tmp/fifo"
run 2 "$tmp/fifo is not a regular file" report --html "$tmp/page.html" "$tmp/fifo"
run 2 "$tmp/fifo" check "$tmp/fifo"
run 2 "$tmp/fifo" fsck "$tmp/fifo"

# A run of the demo over a Windows of the user's own: its journal keeps the
# HIMEM.SYS the demo replaced.
p="$tmp/prefix"
make_prefix "$p"
install demo "$p"
journal="$(ls -d "$p"/.infsetup/runs/*/journal.jsonl)"
run_dir="$(dirname "$journal")"
mv "$journal" "$tmp/journal.jsonl"
mkfifo "$journal"
run 2 "the journal $journal is not a regular file" runs --prefix "$p"
run 2 "the journal $journal is not a regular file" uninstall --prefix "$p"
rm "$journal"
mv "$tmp/journal.jsonl" "$journal"

saved="$(grep -o '"saved":"saved/[0-9]*"' "$journal" | head -1 | sed 's/.*"saved\/\([0-9]*\)"/\1/')"
if [ -z "$saved" ]; then
  fail "the demo's run kept no saved copy"
else
  mv "$run_dir/saved/$saved" "$tmp/saved"
  mkfifo "$run_dir/saved/$saved"
  run 1 "its old content is not a regular file" uninstall --prefix "$p"
  grep -q "undone:" "$tmp/err" || fail "the uninstall with a FIFO for a saved copy: $(cat "$tmp/err")"
fi

[ "$failures" -eq 0 ] && echo "FIFOs: all cases passed"
exit $((failures > 0))
