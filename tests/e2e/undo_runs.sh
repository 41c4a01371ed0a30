#!/usr/bin/env bash
# Runs of the demo undone when more happened than the run: two runs undone
# in reverse (and the older one refused first), a file changed after the
# install kept, a journal edited by hand that never leads outside.
#   bash undo_runs.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/undo_lib.sh" "$@"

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
# An INI file changed since: the run's entries go back one by one, the rest stays.
printf '[Mine]\r\nkeep=1\r\n' >>"$p/drive_c/WINDOWS/WIN.INI"
"$bin" uninstall --prefix "$p" >"$tmp/edited.undo" 2>&1
[ $? = 1 ] || fail "an edited file: uninstall status is not 1"
grep -q "^infsetup uninstall: kept C:\\\\DEMO\\\\DEMO.TXT: changed since the install\$" "$tmp/edited.undo" ||
  fail "edited: $(cat "$tmp/edited.undo")"
grep -q "my own notes" "$p/drive_c/DEMO/DEMO.TXT" || fail "the edited file was not kept"
grep -q "kept C:\\\\DEMO: the directory is not empty" "$tmp/edited.undo" || fail "edited: C:\\DEMO not reported"
[ -e "$p/drive_c/DEMO/HELP.TXT" ] && fail "edited: HELP.TXT was not removed"
cmp -s <(printf 'an older HIMEM.SYS') "$p/drive_c/WINDOWS/HIMEM.SYS" || fail "edited: HIMEM.SYS was not put back"
grep -q "^infsetup uninstall: C:\\\\WINDOWS\\\\WIN.INI: changed since the install; its entries were put back one by one\$" \
  "$tmp/edited.undo" || fail "edited WIN.INI: $(grep WIN.INI "$tmp/edited.undo")"
win="$p/drive_c/WINDOWS/WIN.INI"
grep -q "^keep=1" "$win" || fail "edited WIN.INI: the entry of its own is gone"
grep -q "^run=CLOCK.EXE" "$win" || fail "edited WIN.INI: an entry from before the install is gone"
grep -qi "README.EXE" "$win" && fail "edited WIN.INI: the run's entries are still there: $(cat "$win")"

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
echo "undo_runs: all passed"
