#!/usr/bin/env bash
# A stop while a dialog waits in a real SDL window under Xvfb: the demo disk
# with an answers file that answers only its first two boxes, so that the
# [get data] dialog waits for a person who never comes, and a watchdog of
# 5 s. The run ends there: nothing of the script after the dialog is
# carried out (no file on the disk or on C:, no WIN.INI entry, no group),
# the summary says it was stopped, and the status is 2.
#   bash sdl_stop.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
bin="$(realpath "$1")"

begin_display_test Xvfb xdotool python3

# A copy of the disk: a run that went on with an empty target would write
# into it.
cp -r "$2/examples/demo" "$tmp/disk"
cat >"$tmp/answers.txt" <<'EOF'
in "Setup will now look at your system": click Continue
in "WIN.INI was found": click Continue
EOF

start_xvfb 1024x768x24

# SDL's video drivers leave allocations behind at exit; the headless tests
# check the machine's own leaks.
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$bin" --ui sdl --prefix "$tmp/prefix" \
  --log "$tmp/log.jsonl" --answers "$tmp/answers.txt" --timeout 5 "$tmp/disk" >"$tmp/out" 2>&1 ||
  status=$?
[ "$status" -eq 2 ] || fail "status $status, not 2: $(tail -3 "$tmp/out")"
grep -q '^infsetup: the run did not finish in time and was stopped$' "$tmp/out" ||
  fail "no word of the stop: $(grep '^infsetup: ' "$tmp/out")"
grep -q '^infsetup: stopped: 0 files written, 0 failed, 0 directories made, 0 INI entries changed, 0 groups made, 0 programs started; ' "$tmp/out" ||
  fail "the summary: $(grep '^infsetup: ' "$tmp/out")"

# The stop came while [get data] waited, and nothing ran after it.
python3 - "$tmp/log.jsonl" <<'PY' || fail "the transcript"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
stop = next(e["seq"] for e in events if e["event"] == "note" and e["text"].startswith("watchdog:"))
shown = [e["template"] for e in events if e["event"] == "show" and e["seq"] < stop and "template" in e]
if not shown or shown[-1] != 445:
    sys.exit(f"the last dialog before the stop was {shown[-1:] or 'none'}, not [get data]")
acts = [e for e in events if e["seq"] > stop and e["event"] in ("file", "profile", "exec", "dde", "show", "messagebox")]
if acts:
    sys.exit(f"ran after the stop: {acts[:3]}")
PY
diff -r "$2/examples/demo" "$tmp/disk" >/dev/null || fail "the disk changed: $(diff -rq "$2/examples/demo" "$tmp/disk")"
[ -e "$tmp/prefix/drive_c/DEMO" ] && fail "C:\\DEMO was made"
grep -qi "README.EXE" "$tmp/prefix/drive_c/WINDOWS/WIN.INI" 2>/dev/null && fail "WIN.INI was changed"
ls "$tmp/prefix/drive_c/WINDOWS/"*.GRP >/dev/null 2>&1 && fail "a group was made"
echo "a stop while [get data] waits in the SDL window ends the run there: ok"
