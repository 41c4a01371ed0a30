#!/usr/bin/env bash
# The text display: the demo installed through a terminal, in both forms,
# takes the same path as a headless run given the same answers.
#   - full screen in a tmux pane: each screen read with capture-pane, the
#     answers typed with send-keys (Quit and No, another directory, a part
#     unticked, NO to the release notes, the second language);
#   - plain, the answers piped to stdin line by line;
#   - a stop signal during a dialog gives the terminal back as it was.
# Each run must leave the same tree, INI files and group as the headless
# run, and the same transcript of effects.
#   bash text_display.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
tmp="$(mktemp -d)"
sock="infsetup-text-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$tmp/screen" ] && cat "$tmp/screen"
  exit 1
}
if ! command -v tmux >/dev/null; then
  echo "SKIP: tmux is not installed"
  exit 77
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The reference: headless, from an answers file.
cat >"$tmp/path.answers" <<'EOF'
in "Type another directory": type c:\tools\demo
click Continue
uncheck Tutorial files [1500 Kbyte(s)]
click Continue
in "release notes": click NO
in "Deutsch": choose Deutsch
click Continue
EOF
"$bin" --ui headless --prefix "$tmp/ref" --log "$tmp/ref.jsonl" --answers "$tmp/path.answers" "$demo" \
  >"$tmp/ref.out" 2>&1 || fail "headless run: $(tail -3 "$tmp/ref.out")"

# What the transcripts must share: every effect, in order, and the windows shown.
effects() {
  python3 - "$1" <<'EOF'
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    # (The quit confirmation the text runs answer No to is theirs alone.)
    if "Exit Install" in (e.get("caption") or ""):
        continue
    if e.get("event") in ("file", "profile", "exec", "dde", "exit", "messagebox"):
        e.pop("t", None); e.pop("seq", None); e.pop("result", None) if e.get("event") == "exec" else None
        print(json.dumps(e, sort_keys=True))
    elif e.get("event") == "show":
        print("show", e.get("caption"))
EOF
}
same_install() {
  local name="$1" prefix="$2" log="$3"
  diff -r "$tmp/ref/drive_c" "$prefix/drive_c" >"$tmp/$name.diff" || fail "$name: the tree differs: $(head "$tmp/$name.diff")"
  diff <("$bin" groups --prefix "$tmp/ref" 2>&1 | sed "s|$tmp/ref|PREFIX|g") \
    <("$bin" groups --prefix "$prefix" 2>&1 | sed "s|$prefix|PREFIX|g") >"$tmp/$name.gdiff" ||
    fail "$name: the groups differ: $(cat "$tmp/$name.gdiff")"
  diff <(effects "$tmp/ref.jsonl" | grep -v '^show') <(effects "$log" | grep -v '^show') >"$tmp/$name.ediff" ||
    fail "$name: the transcript's effects differ: $(head -5 "$tmp/$name.ediff")"
  diff <(effects "$tmp/ref.jsonl" | grep '^show' | uniq) <(effects "$log" | grep '^show' | uniq) >"$tmp/$name.sdiff" ||
    fail "$name: other windows were shown: $(head -5 "$tmp/$name.sdiff")"
}
grep -qi 'tools.*demo' "$tmp/ref.jsonl" || fail "the reference run did not take the answers"

# --- Full screen in tmux ---------------------------------------------------------------
tm() { tmux -L "$sock" "$@"; }
tm new-session -d -x 100 -y 40 -s run "bash"
tm send-keys -t run "stty -g >'$tmp/stty.before'; '$bin' --ui text --prefix '$tmp/full' --log '$tmp/full.jsonl' \
--screenshots '$tmp/shots' --timeout 120 '$demo' 2>'$tmp/full.err'; echo \$? >'$tmp/full.status'; \
stty -g >'$tmp/stty.after'" Enter
screen() { tm capture-pane -p -t run >"$tmp/screen"; }
# wait_for TEXT: until the screen shows TEXT (at most 30 s).
wait_for() {
  for _ in $(seq 150); do
    screen
    grep -qF -- "$1" "$tmp/screen" && return 0
    sleep 0.2
  done
  fail "the screen never showed: $1"
}
cursor_line() {
  local y
  y="$(tm display -p -t run '#{cursor_y}')"
  screen
  sed -n "$((y + 1))p" "$tmp/screen"
}
wait_for "Press Continue to go on."
grep -qF "<<Continue>>" "$tmp/screen" || fail "the default button is not marked"
grep -qF "F3: Quit" "$tmp/screen" || fail "the Quit key is not told"
# Quit, then No: the confirmation is a message box with its icon's word,
# No its default; the dialog under it goes on.
tm send-keys -t run F3
wait_for "Are you sure you want to exit Install"
grep -qF "Warning: " "$tmp/screen" || fail "the confirmation shows no icon word"
grep -qF "<Yes>  <<No>>" "$tmp/screen" || fail "the confirmation's No is not its default"
tm send-keys -t run Enter
for _ in $(seq 50); do
  screen
  grep -qF "Are you sure you want to exit Install" "$tmp/screen" || break
  sleep 0.2
done
wait_for "Press Continue to go on."
tm send-keys -t run Enter
wait_for "WIN.INI was found"
tm send-keys -t run Enter
wait_for "[C:\\DEMO___"
grep -qF "<Cancel>" "$tmp/screen" || fail "[get data] shows no Cancel button"
tm send-keys -t run End BSpace BSpace BSpace BSpace BSpace BSpace BSpace 'c:\tools\demo'
wait_for "[C:\\TOOLS\\DEMO"
tm send-keys -t run Enter
wait_for "[x] Tutorial files"
grep -qF "[x] Program files" "$tmp/screen" || fail "[options] shows no ticked Program files"
grep -qF "[ ] Sample documents" "$tmp/screen" || fail "[options] shows no unticked Sample documents"
for _ in $(seq 10); do
  cursor_line | grep -qF "Tutorial files" && break
  tm send-keys -t run Tab
  sleep 0.3
done
cursor_line | grep -qF "Tutorial files" || fail "Tab never reached Tutorial files"
tm send-keys -t run Space
wait_for "[ ] Tutorial files"
tm send-keys -t run Enter
wait_for "release notes"
tm send-keys -t run Down
wait_for "<YES>  <<NO>>"
tm send-keys -t run Enter
wait_for "(*) English"
grep -qF "( ) Deutsch" "$tmp/screen" || fail "[lang-opts] shows no Deutsch"
tm send-keys -t run Down
wait_for "(*) Deutsch"
# The rest: Enter for whatever waits, until the run ends.
for _ in $(seq 100); do
  [ -f "$tmp/full.status" ] && break
  tm send-keys -t run Enter
  sleep 0.4
done
[ -f "$tmp/full.status" ] || fail "the text run did not end"
[ "$(cat "$tmp/full.status")" = 0 ] || fail "text run: status $(cat "$tmp/full.status"): $(tail -3 "$tmp/full.err")"
same_install "full screen" "$tmp/full" "$tmp/full.jsonl"
ls "$tmp/shots"/*.png >/dev/null 2>&1 || fail "the text run wrote no screenshot"
cmp -s "$tmp/stty.before" "$tmp/stty.after" || fail "the terminal was not restored after a run"

# A stop signal during a dialog: the terminal comes back as it was.
rm -f "$tmp/full.status" "$tmp/stty.after"
tm send-keys -t run "clear; '$bin' --ui text --prefix '$tmp/sig' --log '$tmp/sig.jsonl' --timeout 120 '$demo' \
2>'$tmp/sig.err'; echo \$? >'$tmp/full.status'; stty -g >'$tmp/stty.after'" Enter
wait_for "Press Continue to go on."
tm resize-window -t run -x 60 -y 8
sleep 0.5
screen
grep -qF "smaller than the window" "$tmp/screen" || fail "a small terminal does not say that it scrolls"
tm resize-window -t run -x 100 -y 40
tm send-keys -t run C-c
for _ in $(seq 100); do
  [ -f "$tmp/stty.after" ] && break
  sleep 0.2
done
[ -f "$tmp/stty.after" ] || fail "Ctrl+C did not end the run"
cmp -s "$tmp/stty.before" "$tmp/stty.after" || fail "the terminal was not restored after a signal"
grep -q "stopped by signal" "$tmp/sig.jsonl" || fail "the run did not stop by the signal"

# --- Plain, through a pipe -------------------------------------------------------------
# One line a question: Quit and its No, Continue, Continue, the directory,
# Continue, untick 2, Continue, NO, Deutsch, then every default (the end
# of the input).
printf '%s\n' q 2 "" "" 'c:\tools\demo' "" 2 "" 2 2 | "$bin" --ui text --plain --prefix "$tmp/plain" \
  --log "$tmp/plain.jsonl" --timeout 120 "$demo" >"$tmp/plain.out" 2>"$tmp/plain.err" ||
  fail "plain run: $(tail -3 "$tmp/plain.err")"
grep -qF "Type a new text, or Enter to keep [C:\\DEMO]:" "$tmp/plain.out" || fail "plain: no question for the field"
grep -qF "  2 [x] Tutorial files" "$tmp/plain.out" || fail "plain: the options are not numbered"
grep -q $'\e' "$tmp/plain.out" && fail "plain: the output holds escape sequences"
grep -qF "Are you sure you want to exit Install" "$tmp/plain.out" || fail "plain: q did not ask to quit"
# The progress window of the copy, however short it lived, with its bar.
grep -qF "Install is copying files to:" "$tmp/plain.out" || fail "plain: the progress window was not shown"
grep -qE '^\[#+\.*\] [0-9]+%$' "$tmp/plain.out" || fail "plain: no progress bar line"
same_install "plain" "$tmp/plain" "$tmp/plain.jsonl"
echo "the demo installs through the text display, full screen and plain: ok"
