#!/usr/bin/env bash
# infsetup report: bad input (a table of invocations with their status and
# the one line on stderr, nothing written), what the account of the demo
# install says, the items' icons from the prefix, and pictures the
# transcript names that are not the run's screenshots.
#   bash report_command.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"

mkdir -p "$tmp/dir"
: >"$tmp/empty.jsonl"
printf 'this is no transcript\n' >"$tmp/junk.jsonl"
printf '{"event":"exit","code":1,"seq":1,"t":0}\n{"broken\n\n' >"$tmp/mixed.jsonl"
good="$tmp/good.jsonl"
printf '{"event":"exit","code":1,"seq":1,"t":0}\n' >"$good"

# check STATUS EXPECTED ARGS...: the status, and EXPECTED in the one line
# on stderr (empty: nothing on stderr); no page left behind.
check() {
  local want="$1" expected="$2"
  shift 2
  local status=0 problem=""
  "$bin" report "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq "$want" ] || problem="status $status, not $want"
  if [ -n "$expected" ]; then
    [ "$(wc -l <"$tmp/err")" -eq 1 ] || problem="$problem; $(wc -l <"$tmp/err") lines on stderr"
    grep -qF -- "$expected" "$tmp/err" || problem="$problem; stderr lacks '$expected'"
  else
    [ -s "$tmp/err" ] && problem="$problem; stderr not empty"
  fi
  if [ "$want" -eq 2 ]; then
    [ -s "$tmp/out" ] && problem="$problem; stdout not empty"
    ls "$tmp"/dir/* "$tmp"/*.html* >/dev/null 2>&1 && problem="$problem; a page was written" &&
      rm -rf "$tmp"/dir/* "$tmp"/*.html*
  fi
  if [ -n "$problem" ]; then
    fail "report $* -> $problem"
    sed 's/^/  stderr: /' "$tmp/err"
  fi
}

check 2 "infsetup report: TRANSCRIPT is required"
check 2 "infsetup report: The following argument was not expected: --bogus" --bogus "$good"
check 2 "cannot read $tmp/missing.jsonl" "$tmp/missing.jsonl"
check 2 "$tmp/dir is a directory, not a transcript" "$tmp/dir"
check 2 "$tmp/empty.jsonl is not a transcript (it is empty)" "$tmp/empty.jsonl"
check 2 "$tmp/junk.jsonl is not a transcript (line 1 is not an event)" "$tmp/junk.jsonl"
check 2 "cannot write $tmp/no-dir/r.html" --html "$tmp/no-dir/r.html" "$good"
check 2 "--html $tmp/dir is a directory" --html "$tmp/dir" "$good"
check 0 "1 line(s) of $tmp/mixed.jsonl are not events and were left out (the first: line 2)" "$tmp/mixed.jsonl"
check 0 "" --help
grep -q -- "--html" "$tmp/out" || fail "--help does not show --html"

# The page replaces an old one whole.
echo old >"$tmp/page.html"
"$bin" report --html "$tmp/page.html" "$good" >/dev/null 2>&1
grep -q "<!DOCTYPE html>" "$tmp/page.html" || fail "the old page was not replaced"
ls "$tmp"/page.html.* >/dev/null 2>&1 && fail "a temporary page was left beside the page"
rm -f "$tmp/page.html"

# The demo install, answered with its own default directory, and its account.
mkdir -p "$tmp/run"
printf 'in "Type another directory": type C:\\DEMO\n' >"$tmp/run/answers.txt"
"$bin" --ui headless --prefix "$tmp/prefix" --log "$tmp/run/log.jsonl" --screenshots "$tmp/shots" \
  --answers "$tmp/run/answers.txt" "$demo" >"$tmp/run/out" 2>&1 || fail "the demo install: status $?"
"$bin" report "$tmp/run/log.jsonl" >"$tmp/account" 2>"$tmp/err" || fail "report: status $?"
[ -s "$tmp/err" ] && fail "report wrote to stderr: $(cat "$tmp/err")"
expect() { grep -qE -- "$1" "$tmp/account" || fail "the account lacks /$1/"; }
expect "^How it ended: finished: the script ran to its end$"
expect "^ +[0-9]+\. Welcome to the Demo Application setup +\[005-Welcome_to_the_Demo_Application_setup\.png\]$"
expect "^ +\[C:\\\\DEMO\]$"
expect "^ +\(x\) English$"
# The disk's files, the backups and the INI and group files the run wrote.
expect "^Files \(15 written, 0 failed\):$"
expect "^ +C:\\\\DEMO\\\\DOCS\\\\MANUAL\.TXT +1849 bytes$"
expect "^ +C:\\\\DEMO\\\\SETUP\.TMP +58 bytes, deleted$"
expect "^ +C:\\\\DEMO\\\\DOCS\\\\OLD +made$"
expect "^ +\[windows\] load: \(none\) -> C:\\\\WINDOWS\\\\README\.EXE$"
expect "^ +\[Demo\] OldOption: 1 -> \(removed\)$"
expect "^ +Demo Application \(2 items\)$"
expect "^ +Read Me +README\.EXE$"
expect "^ +C:\\\\WINDOWS\\\\README\.EXE C:\\\\DEMO\\\\DOCS\\\\MANUAL\.TXT +started$"

expect "^Answers given \(1\):$"
expect "^  line 1: in \"Type another directory\": type C:\\\\DEMO$"

# Icons: from the prefix given, none without one (the transcript is not in
# the prefix here).
icons() { grep -o '<li><img src="data:image/png;base64,' "$1" | wc -l; }
"$bin" report --html "$tmp/with.html" --prefix "$tmp/prefix" "$tmp/run/log.jsonl" >/dev/null || fail "--prefix: status $?"
"$bin" report --html "$tmp/without.html" "$tmp/run/log.jsonl" >/dev/null || fail "without --prefix: status $?"
[ "$(icons "$tmp/with.html")" -eq 2 ] || fail "$(icons "$tmp/with.html") icons with --prefix, not 2"
[ "$(icons "$tmp/without.html")" -eq 0 ] || fail "icons without a prefix"
shots="$(grep -c '"event":"screenshot"' "$tmp/run/log.jsonl")"
[ "$(grep -o '<figure class="shot"' "$tmp/with.html" | wc -l)" -eq "$shots" ] || fail "not every screenshot is on the page"
# The icons are found in the run's own Windows directory: the same
# installation with WINDOWS renamed WIN, in PROGMAN.INI and the transcript.
cp -r "$tmp/prefix" "$tmp/winprefix"
mv "$tmp/winprefix/drive_c/WINDOWS" "$tmp/winprefix/drive_c/WIN"
sed -i 's/C:\\WINDOWS\\/C:\\WIN\\/g' "$tmp/winprefix/drive_c/WIN/PROGMAN.INI"
sed 's/C:\\\\WINDOWS\\\\/C:\\\\WIN\\\\/g' "$tmp/run/log.jsonl" >"$tmp/run/win.jsonl"
grep -q 'C:\\\\WIN\\\\WIN.INI' "$tmp/run/win.jsonl" || fail "the transcript of C:\\WIN was not made"
"$bin" report --html "$tmp/win.html" --prefix "$tmp/winprefix" "$tmp/run/win.jsonl" >/dev/null || fail "C:\\WIN: status $?"
[ "$(icons "$tmp/win.html")" -eq 2 ] || fail "$(icons "$tmp/win.html") icons from C:\\WIN, not 2"
# Moved pictures are found with --screenshots.
mv "$tmp/shots" "$tmp/moved"
"$bin" report --html "$tmp/moved.html" --screenshots "$tmp/moved" "$tmp/run/log.jsonl" >/dev/null
[ "$(grep -o '<figure class="shot"' "$tmp/moved.html" | wc -l)" -eq "$shots" ] || fail "moved pictures not found"

# A transcript naming files that are not pictures, or links to them, or a
# name that leaves the directory: none of them is put on the page; of a
# picture only the PNG itself is, not what follows its IEND.
some_shot="$(ls "$tmp/moved"/*.png | head -1)"
{ cat "$some_shot"; printf 'SECRET AFTER THE PICTURE'; } >"$tmp/dir/real.png"
printf '\x89PNG\r\n\x1a\nnot really' >"$tmp/dir/fake.png"
ln -s "$tmp/dir/real.png" "$tmp/dir/link.png"
{
  echo '{"event":"show","window":1,"kind":"dialog","caption":"A","controls":[]}'
  echo "{\"event\":\"screenshot\",\"window\":1,\"file\":\"fake.png\",\"path\":\"$tmp/dir/fake.png\"}"
  echo '{"event":"show","window":2,"kind":"dialog","caption":"B","controls":[]}'
  echo "{\"event\":\"screenshot\",\"window\":2,\"file\":\"link.png\",\"path\":\"$tmp/dir/link.png\"}"
  echo '{"event":"show","window":3,"kind":"dialog","caption":"C","controls":[]}'
  echo '{"event":"screenshot","window":3,"file":"../dir/real.png","path":""}'
  echo '{"event":"show","window":4,"kind":"dialog","caption":"D","controls":[]}'
  echo "{\"event\":\"screenshot\",\"window\":4,\"file\":\"real.png\",\"path\":\"$tmp/dir/real.png\"}"
} >"$tmp/run/hostile.jsonl"
"$bin" report --html "$tmp/hostile.html" "$tmp/run/hostile.jsonl" >/dev/null || fail "hostile pictures: status $?"
[ "$(grep -o '<figure class="shot"' "$tmp/hostile.html" | wc -l)" -eq 1 ] ||
  fail "pictures other than real.png were put on the page"
[ "$(grep -c 'not found' "$tmp/hostile.html")" -ge 1 ] || fail "pictures not found are not said so"
python3 - "$tmp/hostile.html" "$some_shot" <<'PY' || fail "the page does not hold exactly the picture of real.png"
import base64, re, sys
page = open(sys.argv[1]).read()
shots = [base64.b64decode(m) for m in re.findall(r'<figure class="shot".*?data:image/png;base64,([A-Za-z0-9+/=]+)', page)]
sys.exit(0 if shots == [open(sys.argv[2], "rb").read()] else 1)
PY
# Pictures named in other directories than the run's one, or by a name that
# is not their file's: the transcript names no screenshot directory.
for named in "/etc/passwd" "$tmp/other/real.png"; do
  {
    echo '{"event":"show","window":1,"kind":"dialog","caption":"A","controls":[]}'
    echo "{\"event\":\"screenshot\",\"window\":1,\"file\":\"real.png\",\"path\":\"$tmp/dir/real.png\"}"
    echo '{"event":"show","window":2,"kind":"dialog","caption":"B","controls":[]}'
    echo "{\"event\":\"screenshot\",\"window\":2,\"file\":\"real.png\",\"path\":\"$named\"}"
  } >"$tmp/run/scattered.jsonl"
  mkdir -p "$tmp/other" && cp "$some_shot" "$tmp/other/real.png"
  "$bin" report --html "$tmp/scattered.html" "$tmp/run/scattered.jsonl" >/dev/null || fail "scattered: status $?"
  [ "$(grep -o '<figure class="shot"' "$tmp/scattered.html" | wc -l)" -eq 0 ] ||
    fail "a transcript naming $named beside $tmp/dir put pictures on the page"
done
rm -rf "$tmp/dir/real.png" "$tmp/dir/fake.png" "$tmp/dir/link.png" "$tmp/other"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "report command: bad input refused, the demo's account, icons, pictures"
