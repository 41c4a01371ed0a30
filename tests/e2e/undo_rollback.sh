#!/usr/bin/env bash
# --rollback-on-abort: a run that ends early (Quit confirmed during a copy,
# a section error) is undone before the host exits, and says so.
#   bash undo_rollback.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/undo_lib.sh" "$@"

# --- --rollback-on-abort ---------------------------------------------------------------
# Quit confirmed during the copy of the application's files.
p="$tmp/quit"
make_prefix "$p"
snapshot "$p" >"$tmp/quit.before"
printf 'after file C:\\DEMO\\HELP.TXT written: quit\nin "Exit Install": answer yes\n' >"$tmp/quit.answers"
install quit "$p" --rollback-on-abort --answers "$tmp/quit.answers"
[ "$status" = 1 ] || fail "rollback after quit: status $status"
grep -q "^infsetup: quit, rolled back: " "$tmp/quit.out" || fail "rollback after quit: $(tail -2 "$tmp/quit.out")"
same "rollback after quit" "$p" "$tmp/quit.before"
grep -q "quit, rolled back" <("$bin" runs --prefix "$p") || fail "runs does not show the rollback"

# A prefix whose drive_c is a link: the run's changes lie in the link's
# target, and the rollback takes them back there, as uninstall does later.
p="$tmp/linked"
make_prefix "$p"
mv "$p/drive_c" "$tmp/linked-c"
ln -s "$tmp/linked-c" "$p/drive_c"
snapshot "$tmp/linked-c" >"$tmp/linked.before"
install linked "$p" --rollback-on-abort --answers "$tmp/quit.answers"
[ "$status" = 1 ] || fail "rollback through a link: status $status"
grep -q "^infsetup: quit, rolled back: " "$tmp/linked.out" || fail "rollback through a link: $(tail -3 "$tmp/linked.out")"
same "rollback through a link" "$tmp/linked-c" "$tmp/linked.before"
install linked-full "$p"
[ "$status" = 0 ] || fail "install through a link: status $status"
"$bin" uninstall --prefix "$p" >"$tmp/linked-undo.out" 2>&1 || fail "uninstall through a link: $(tail -3 "$tmp/linked-undo.out")"
same "uninstall through a link" "$tmp/linked-c" "$tmp/linked.before"
[ -L "$p/drive_c" ] || fail "the prefix's drive_c link is gone"

# A section error: a program that cannot be started, after a copy that
# does not fit the drive (which the run goes on after).
disk="$tmp/errdisk"
mkdir -p "$disk"
printf '[dos]\r\nmd,C:\\APP\r\ncopy,&DiskDrive\\A.TXT,C:\\APP\\A.TXT\r\ncopy,&DiskDrive\\A.TXT,C:\\WINDOWS\\HIMEM.SYS\r\ncopy,&DiskDrive\\BIG.BIN,C:\\APP\\BIG.BIN\r\nNOTHERE.EXE\r\n' >"$disk/INSTALL.INF"
printf 'a small file\r\n' >"$disk/A.TXT"
head -c 300000 /dev/zero >"$disk/BIG.BIN"
p="$tmp/secerr"
make_prefix "$p"
snapshot "$p" >"$tmp/secerr.before"
"$bin" --ui headless --prefix "$p" --drive C=,size=100K --rollback-on-abort "$disk" >"$tmp/secerr.out" 2>&1
s=$?
[ "$s" = 1 ] || fail "rollback after a section error: status $s"
grep -q "^infsetup: section error, rolled back: " "$tmp/secerr.out" ||
  fail "rollback after a section error: $(tail -2 "$tmp/secerr.out")"
same "rollback after a section error" "$p" "$tmp/secerr.before"
# Without the option the run's changes stay, and uninstall takes them back.
"$bin" --ui headless --prefix "$p" --drive C=,size=100K "$disk" >"$tmp/secerr2.out" 2>&1
[ -e "$p/drive_c/APP/A.TXT" ] || fail "without --rollback-on-abort the changes were taken back"
"$bin" uninstall --prefix "$p" >/dev/null 2>&1 || fail "uninstall after a section error: status $?"
same "uninstall after a section error" "$p" "$tmp/secerr.before"

[ "$failures" = 0 ] || exit 1
echo "undo_rollback: all passed"
