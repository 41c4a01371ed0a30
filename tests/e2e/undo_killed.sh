#!/usr/bin/env bash
# Runs killed (SIGKILL, by the journal's own setting, right after its N-th
# record of changes) at every record of the demo's install: each leaves a
# journal that uninstall undoes back to the prefix as it was.
#   bash undo_killed.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/undo_lib.sh" "$@"

# --- runs killed at many points ------------------------------------------------------------
# A full run's records of changes, counted from its journal.
p="$tmp/full"
make_prefix "$p"
install full "$p"
total=$(grep -c '"type":"\(before\|after\|image\)"' "$p/.infsetup/runs/0001/journal.jsonl")
[ "$total" -gt 20 ] || fail "the demo journaled only $total changes"
# Every record: a change whose records a kill splits is found wherever it is.
points=$(seq 1 "$total")
kill_run() {
  local n="$1" p="$tmp/kill$1"
  make_prefix "$p"
  snapshot "$p" >"$p.before"
  # (In a subshell of its own, so that the shell's note of the kill goes nowhere.)
  (INFSETUP_JOURNAL_KILL_AT="$n" "$bin" --ui headless --prefix "$p" "$demo" >"$p.out" 2>&1) 2>/dev/null
  local s=$?
  [ "$s" = 137 ] || echo "FAIL: kill at $n: status $s, not killed"
  "$bin" runs --prefix "$p" | grep -q "did not end" || echo "FAIL: kill at $n: runs does not say it did not end"
  "$bin" uninstall --prefix "$p" >"$p.undo" 2>&1 || echo "FAIL: kill at $n: uninstall status $?: $(head -3 "$p.undo")"
  snapshot "$p" >"$p.now"
  diff "$p.before" "$p.now" >"$p.diff" || echo "FAIL: kill at $n: the prefix differs: $(head -6 "$p.diff")"
}
running=0
for n in $points; do
  kill_run "$n" >"$tmp/kill$n.result" 2>/dev/null &
  running=$((running + 1))
  if [ "$running" -ge 4 ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
for n in $points; do
  if [ -s "$tmp/kill$n.result" ]; then
    cat "$tmp/kill$n.result"
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ] || exit 1
echo "undo_killed: all passed"
