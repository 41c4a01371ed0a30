#!/usr/bin/env bash
# The older of two runs into one fresh prefix undone while the later one
# stays, with a person's own edit of WIN.INI between them: the prefix's
# starting tree, what the later run and the person wrote all stay, with
# --force too; a later run that wrote a file again as it was did not
# change it. The lines told name DOS paths and no temporary file.
#   bash undo_older.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/undo_lib.sh" "$@"

# told NAME FILE: what the uninstall said names no host path and no temporary file.
told() {
  grep -E "drive_c|~[0-9A-F]*\.TMP|infsetup-undo|\.\$\$\$" "$2" && fail "$1: a host path or a temporary file told"
}

# two NAME [OPTIONS OF THE LATER RUN...]: a fresh prefix, the demo, an edit of
# WIN.INI, the demo again; what the later run left is kept in $tmp/NAME.later.
two() {
  local name="$1"
  shift
  p="$tmp/$name"
  install "$name.1" "$p"
  [ "$status" = 0 ] || fail "$name: first install status $status"
  printf '[Mine]\r\nkeep=1\r\n' >>"$p/drive_c/WINDOWS/WIN.INI"
  install "$name.2" "$p" "$@"
  [ "$status" = 0 ] || fail "$name: second install status $status"
  cp -a "$p/drive_c" "$tmp/$name.later"
}

# --- the later run chose otherwise: its files, its group and the edit stay --------------
two other --answers "$demo/choose-otherwise.answers"
for force in "" --force; do
  out="$tmp/other.undo$force"
  "$bin" uninstall --prefix "$p" $force 1 >"$out" 2>&1
  s=$?
  [ "$s" = 1 ] || fail "other$force: uninstall status $s, not 1: $(cat "$out")"
  told "other$force" "$out"
  w="$p/drive_c/WINDOWS"
  [ -d "$w/SYSTEM" ] && [ -f "$w/SYSTEM.INI" ] || fail "other$force: the starting tree is gone: $(ls "$w")"
  grep -q "^keep=1" "$w/WIN.INI" || fail "other$force: the person's entry in WIN.INI is gone"
  for f in WINDOWS/WIN.BAK WINDOWS/DEMOAPPL.GRP TOOLS/DEMO/DEMO.TXT; do
    cmp -s "$tmp/other.later/$f" "$p/drive_c/$f" || fail "other$force: $f is not as the later run left it"
  done
  # Forced again, WIN.INI stays as the first undo left it.
  [ -n "$force" ] && { cmp -s "$tmp/other.win" "$w/WIN.INI" || fail "other$force: WIN.INI changed again"; }
  cp "$w/WIN.INI" "$tmp/other.win"
  diff -r "$tmp/other.later/TOOLS" "$p/drive_c/TOOLS" >/dev/null || fail "other$force: the later run's files changed"
  [ -e "$p/drive_c/DEMO" ] && fail "other$force: the older run's directory is still there"
  grep -q "^infsetup uninstall: kept C:\\\\WINDOWS\\\\DEMOAPPL.GRP: a later run changed it too" "$out" ||
    fail "other$force: the group file: $(cat "$out")"
done
grep -q "^infsetup uninstall: C:\\\\WINDOWS\\\\WIN.INI: changed since the install; its entries were put back one by one\$" \
  "$tmp/other.undo" || fail "other: WIN.INI: $(grep WIN.INI "$tmp/other.undo")"
grep -qi "README.EXE" "$p/drive_c/WINDOWS/WIN.INI" && fail "other: the older run's entries are still in WIN.INI"

# --- the later run wrote the older one's files again as they were ---------------------
two same
"$bin" uninstall --prefix "$p" 1 >"$tmp/same.undo" 2>&1
told same "$tmp/same.undo"
# Only the backup of WIN.INI, which the later run wrote anew, is the later run's.
[ "$(grep -c "a later run changed it too" "$tmp/same.undo")" = 1 ] &&
  grep -q "kept C:\\\\WINDOWS\\\\WIN.BAK: a later run" "$tmp/same.undo" || fail "same: $(cat "$tmp/same.undo")"
[ -e "$p/drive_c/WINDOWS/DEMOAPPL.GRP" ] && fail "same: the group file the later run only wrote again is still there"
[ -f "$p/drive_c/WINDOWS/SYSTEM.INI" ] || fail "same: SYSTEM.INI is gone"
grep -q "^keep=1" "$p/drive_c/WINDOWS/WIN.INI" || fail "same: the person's entry in WIN.INI is gone"

# --- the command line: a link for our directory, a run number after --drive -------------
"$bin" uninstall --prefix "$p" --dry-run --drive "C=$tmp" 2 >"$tmp/parse" 2>&1
grep -q "^infsetup uninstall: run 2 would be undone" "$tmp/parse" || fail "--drive C=X 2: $(cat "$tmp/parse")"
mv "$p/.infsetup" "$tmp/elsewhere"
ln -s "$tmp/elsewhere" "$p/.infsetup"
cp "$tmp/elsewhere/runs/0002/journal.jsonl" "$tmp/journal.before"
"$bin" uninstall --prefix "$p" >"$tmp/linked" 2>&1
s=$?
[ "$s" = 2 ] && [ "$(wc -l <"$tmp/linked")" = 1 ] || fail "a linked .infsetup: status $s: $(cat "$tmp/linked")"
cmp -s "$tmp/journal.before" "$tmp/elsewhere/runs/0002/journal.jsonl" || fail "a linked .infsetup: its journal was written"
[ -e "$p/drive_c/WINDOWS/WIN.BAK" ] || fail "a linked .infsetup: the run was undone"

[ "$failures" = 0 ] || exit 1
echo "undo_older: all passed"
