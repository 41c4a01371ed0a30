#!/usr/bin/env bash
# Recorded answers replay the installation they were recorded from, and
# --set gives a [get data] field its value:
#   - a headless run driven by an answers file that takes another path
#     through the demo (another directory, an unticked part, NO in the Ask,
#     German) records what it did with --save-answers; replaying the
#     recording on a fresh prefix gives the same file, profile, group and
#     exit events;
#   - --set Target=D:\APPS\DEMO installs the demo on D:;
#   - a --set that no [get data] asks for fails the run and is named.
#   bash record_answers.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
here="$(dirname "${BASH_SOURCE[0]}")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cat >"$tmp/path.answers" <<'EOF'
in "Type another directory": type c:\tools\demo
click Continue
uncheck Tutorial files [1500 Kbyte(s)]
click Continue
in "release notes": click NO
in "Deutsch": choose Deutsch
click Continue
EOF

"$bin" --ui headless --prefix "$tmp/p1" --log "$tmp/t1.jsonl" --answers "$tmp/path.answers" \
  --save-answers "$tmp/recorded.answers" "$demo" >"$tmp/out1" 2>&1 || fail "recording run: $(cat "$tmp/out1")"
[ -s "$tmp/recorded.answers" ] || fail "nothing was recorded"
ls "$tmp" | grep -q 'recorded.answers.~' && fail "the recording's temporary file was left behind"
grep -q 'type "C:\\TOOLS\\DEMO"' "$tmp/recorded.answers" || fail "the typed directory was not recorded: $(cat "$tmp/recorded.answers")"
grep -q 'uncheck "Tutorial files' "$tmp/recorded.answers" || fail "the unticked part was not recorded"
grep -q 'choose "Deutsch"' "$tmp/recorded.answers" || fail "the language was not recorded"
grep -q 'click "NO"' "$tmp/recorded.answers" || fail "NO in the question was not recorded"

"$bin" --ui headless --prefix "$tmp/p2" --log "$tmp/t2.jsonl" --answers "$tmp/recorded.answers" "$demo" \
  >"$tmp/out2" 2>&1 || fail "replay: $(cat "$tmp/out2")"
python3 "$here/lib/effects.py" "$tmp/t1.jsonl" >"$tmp/e1" || fail "cannot read the first transcript"
python3 "$here/lib/effects.py" "$tmp/t2.jsonl" >"$tmp/e2" || fail "cannot read the replay's transcript"
grep -q 'TOOLS' "$tmp/e1" || fail "the recording run did not install into C:\\TOOLS\\DEMO"
diff -u "$tmp/e1" "$tmp/e2" >"$tmp/diff" || fail "the replay differs: $(head -20 "$tmp/diff")"
[ -f "$tmp/p2/drive_c/TOOLS/DEMO/DEMO.TXT" ] || fail "the replay did not install C:\\TOOLS\\DEMO"

mkdir -p "$tmp/d"
"$bin" --ui headless --prefix "$tmp/p3" --drive "D=$tmp/d" --set 'Target=D:\APPS\DEMO' "$demo" >"$tmp/out3" 2>&1 ||
  fail "--set run: $(cat "$tmp/out3")"
[ -f "$tmp/d/APPS/DEMO/DEMO.TXT" ] || fail "--set Target=D:\\APPS\\DEMO did not install there"
[ -e "$tmp/p3/drive_c/DEMO" ] && fail "--set run still installed into C:\\DEMO"

status=0
"$bin" --ui headless --prefix "$tmp/p4" --set 'Nobody=X' "$demo" >"$tmp/out4" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "an unused --set: status $status, not 1"
grep -q -- '--set Nobody=X was never asked for' "$tmp/out4" || fail "the unused --set was not named: $(cat "$tmp/out4")"

status=0
"$bin" --ui headless --prefix "$tmp/p5" --set 'NoValue' "$demo" >"$tmp/out5" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "--set without '=': status $status, not 2"
[ -e "$tmp/p5" ] && fail "a bad --set made the prefix"
echo "recorded answers replay the same installation; --set sets a field: ok"
