#!/usr/bin/env bash
# Runs undone from their journals: the demo installed and uninstalled leaves
# the prefix as it was (contents, dates, modes, extended attributes), with
# and without answers, also two runs undone in reverse; a file changed after
# the install is kept; a journal edited by hand never leads outside.
#   bash undo_demo.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$(realpath "$2")/examples/demo"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/lib/undo_lib.sh"

# --- install, then uninstall: the prefix as before -----------------------------------
for answers in defaults otherwise; do
  p="$tmp/$answers"
  make_prefix "$p"
  snapshot "$p" >"$tmp/$answers.before"
  opts=()
  [ "$answers" = otherwise ] && opts=(--answers "$demo/choose-otherwise.answers")
  install "$answers" "$p" "${opts[@]}"
  [ "$status" = 0 ] || fail "$answers: install status $status: $(tail -2 "$tmp/$answers.out")"
  "$bin" runs --prefix "$p" >"$tmp/runs" 2>&1 || fail "$answers: runs status $?"
  grep -qE "^ +1  [0-9-]+ [0-9:]+  finished +[1-9][0-9]*  $demo\$" "$tmp/runs" ||
    fail "$answers: runs lists: $(cat "$tmp/runs")"
  # A dry run of the uninstall changes nothing and tells what it would do.
  snapshot "$p" >"$tmp/installed"
  "$bin" uninstall --prefix "$p" --dry-run >"$tmp/dry" 2>&1 || fail "$answers: dry uninstall status $?"
  grep -q "^would restore C:\\\\WINDOWS\\\\WIN.INI" "$tmp/dry" || fail "$answers: dry run: $(head -3 "$tmp/dry")"
  same "$answers dry run" "$p" "$tmp/installed"
  "$bin" uninstall --prefix "$p" >"$tmp/undo" 2>&1 || fail "$answers: uninstall status $?: $(cat "$tmp/undo")"
  same "$answers" "$p" "$tmp/$answers.before"
  grep -q "finished, undone" <("$bin" runs --prefix "$p") || fail "$answers: the run is not marked undone"
  # Nothing is left to undo.
  "$bin" uninstall --prefix "$p" >/dev/null 2>&1
  [ $? = 1 ] || fail "$answers: a second uninstall did not say there was nothing to undo"
done

# --- a fresh prefix: its starting tree is the run's too ------------------------------------
p="$tmp/fresh"
install fresh "$p"
[ "$status" = 0 ] || fail "fresh: install status $status"
"$bin" uninstall --prefix "$p" >"$tmp/fresh.undo" 2>&1 || fail "fresh: uninstall status $?: $(cat "$tmp/fresh.undo")"
left="$(cd "$p" && find . -mindepth 1 -path ./.infsetup -prune -o -print)"
[ -z "$left" ] || fail "fresh: uninstall left $(echo $left)"

# --- two runs, undone in reverse ---------------------------------------------------------
p="$tmp/two"
make_prefix "$p"
snapshot "$p" >"$tmp/two.before"
install two1 "$p"
snapshot "$p" >"$tmp/two.after1"
install two2 "$p" --answers "$demo/choose-otherwise.answers"
# The later run rewrote the group file the older one made: refused for that file.
"$bin" uninstall --prefix "$p" --dry-run 1 >"$tmp/older" 2>&1
[ $? = 1 ] || fail "undoing the older run first was not refused in part"
grep -q "kept C:\\\\WINDOWS\\\\DEMOAPPL.GRP: a later run changed it too" "$tmp/older" ||
  fail "older run: $(grep kept "$tmp/older" | head -3)"
"$bin" uninstall --prefix "$p" >"$tmp/undo2" 2>&1 || fail "undo of run 2: status $?: $(cat "$tmp/undo2")"
same "after undoing run 2" "$p" "$tmp/two.after1"
"$bin" uninstall --prefix "$p" >"$tmp/undo1" 2>&1 || fail "undo of run 1: status $?: $(cat "$tmp/undo1")"
same "after undoing both runs" "$p" "$tmp/two.before"

# --- a file changed after the install is kept ---------------------------------------------
p="$tmp/edited"
make_prefix "$p"
install edited "$p"
printf 'my own notes\r\n' >>"$p/drive_c/DEMO/DEMO.TXT"
"$bin" uninstall --prefix "$p" >"$tmp/edited.undo" 2>&1
[ $? = 1 ] || fail "an edited file: uninstall status is not 1"
grep -q "^infsetup uninstall: kept C:\\\\DEMO\\\\DEMO.TXT: changed since the install\$" "$tmp/edited.undo" ||
  fail "edited: $(cat "$tmp/edited.undo")"
grep -q "my own notes" "$p/drive_c/DEMO/DEMO.TXT" || fail "the edited file was not kept"
grep -q "kept C:\\\\DEMO: the directory is not empty" "$tmp/edited.undo" || fail "edited: C:\\DEMO not reported"
[ -e "$p/drive_c/DEMO/HELP.TXT" ] && fail "edited: HELP.TXT was not removed"
cmp -s <(printf 'an older HIMEM.SYS') "$p/drive_c/WINDOWS/HIMEM.SYS" || fail "edited: HIMEM.SYS was not put back"

# --- a hand-edited journal never leads outside the prefix ----------------------------------
p="$tmp/planted"
make_prefix "$p"
install planted "$p"
mkdir -p "$tmp/outside"
printf 'secret' >"$tmp/outside/SECRET.TXT"
ln -s "$tmp/outside" "$p/drive_c/LINK"
journal="$p/.infsetup/runs/0001/journal.jsonl"
cp "$journal" "$tmp/journal.orig"
for path in "../outside/SECRET.TXT" "drive_c/LINK/SECRET.TXT" "/$tmp/outside/SECRET.TXT"; do
  cp "$tmp/journal.orig" "$journal"
  printf '{"type":"before","drive":"C","path":"%s","state":"absent","seq":9999}\n' "$path" >>"$journal"
  "$bin" uninstall --prefix "$p" >"$tmp/planted.out" 2>&1
  [ -e "$tmp/outside/SECRET.TXT" ] || fail "planted $path: a file outside the prefix was removed"
done
# One outside the prefix, on a drive root the uninstall was not given.
cp "$tmp/journal.orig" "$journal"
printf '{"type":"before","drive":"D","root":"%s","path":"SECRET.TXT","state":"absent","seq":9999}\n' \
  "$tmp/outside" >>"$journal"
"$bin" uninstall --prefix "$p" >"$tmp/planted.out" 2>&1
[ $? = 1 ] || fail "a drive root not given: status is not 1"
[ -e "$tmp/outside/SECRET.TXT" ] || fail "a drive root not given: its file was removed"
grep -q "give --drive D=" "$tmp/planted.out" || fail "drive root: $(cat "$tmp/planted.out")"

[ "$failures" = 0 ] || exit 1
echo "undo_demo: all passed"
