#!/usr/bin/env bash
# What an unattended run tells the person on stderr, and its status: a table
# of host invocations, each with the whole of its stderr. Bad input is one
# line and status 2 with nothing made; a run writes its message boxes as
# lines and ends with the summary line; --quiet keeps stderr to errors;
# --strict fails a finished run whose file operations failed.
#   bash host_speaks.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"

# speak NAME STATUS STDERR SCRIPT [OPTIONS...]
# SCRIPT is the disk's INSTALL.INF (printf %b), "-" for a disk without one.
# STDERR is the whole of stderr (printf %b), with @ for the case's
# directory. The prefix is the default one, under the case's directory; a
# status of 2 must leave it unmade.
speak() {
  local name="$1" want_status="$2" want_err="$3" script="$4"
  shift 4
  local dir="$tmp/$name" status=0
  mkdir -p "$dir/disk" "$dir/home"
  printf 'a file\r\n' >"$dir/disk/A.TXT"
  : >"$dir/file"
  [ "$script" = "-" ] || printf '%b' "$script" >"$dir/disk/INSTALL.INF"
  local args=()
  for a in "$@"; do args+=("${a//@/$dir}"); done
  (cd "$dir" && XDG_DATA_HOME="$dir/xdg" HOME="$dir/home" \
    "$bin" --ui headless --timeout 30 "${args[@]}" "$dir/disk" >"$dir/out" 2>"$dir/err") || status=$?
  local want
  want="$(printf '%b' "${want_err//@/$dir}")"
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, not $want_status"
  # The summary line names the prefix (the case's own); the table leaves
  # it out.
  if grep -q '^infsetup: [a-z ,]*: [0-9]* files\? written' "$dir/err" && ! grep -q -- '--dry-run' <<<"$*"; then
    grep -q '^infsetup: [a-z ,]*: [0-9]* files\? written.*; prefix: /' "$dir/err" ||
      fail "$name: the summary line names no prefix"
  fi
  sed -i 's|; prefix: [^;]*||' "$dir/err"
  [ "$(cat "$dir/err")" = "$want" ] || {
    fail "$name: stderr differs"
    diff <(echo "$want") "$dir/err" | sed 's/^/  /'
  }
  if [ "$want_status" -eq 2 ]; then
    [ -e "$dir/xdg" ] && fail "$name: a prefix was made"
    [ -e "$dir/log.jsonl" ] && fail "$name: a transcript was written"
  fi
}

zero='0 files written, 0 failed, 0 directories made, 0 INI entries changed, 0 groups made, 0 programs started'
inform='[inform]\r\n"Hello"\r\n'
printf 'click Continue\nclick Never\n' >"$tmp/unused.answers"
printf 'quit\nanswer yes\n' >"$tmp/quit.answers"
unmapped='[dos]\r\nmd,D:\\WIDGET\r\ncopy,A:\\A.TXT,D:\\WIDGET\\A.TXT\r\n'
existing='[dos]\r\nmd,C:\\WINDOWS\r\nmd,C:\\APP\r\ncopy,A:\\A.TXT,C:\\APP\\A.TXT\r\ndel,C:\\APP\\NONE.BAK\r\n'
merge='[merge]\r\n&WinDir\\WIN.INI\r\nadd,windows,load,C:\\APP\\A.EXE\r\n[merge]\r\n&WinDir\\APP.INI\r\nadd,App,Dir,C:\\APP\r\nadd,App,Mode,1\r\n'

# Bad input: one line, status 2, no prefix.
speak no-script 2 'infsetup: no INSTALL.INF on the disk @/disk (nor in the Windows directory or on the DOS PATH): it holds A.TXT' - \
  --log @/log.jsonl
# The installer looks in the Windows directory too, whatever the case of the name.
mkdir -p "$tmp/cdrive/WINDOWS/SYSTEM"
printf '%b' "$inform" >"$tmp/cdrive/WINDOWS/install.inf"
speak script-in-windows 0 "infsetup: finished: $zero" - --drive "C=$tmp/cdrive"
mkdir -p "$tmp/ddrive/Bin"
printf '%b' "$inform" >"$tmp/ddrive/Bin/Install.Inf"
speak script-on-path 0 "infsetup: finished: $zero" - --drive "D=$tmp/ddrive" --path 'C:\DOS;D:\BIN'
speak script-not-on-path 2 'infsetup: no INSTALL.INF on the disk @/disk (nor in the Windows directory or on the DOS PATH): it holds A.TXT' - \
  --drive "D=$tmp/ddrive" --path 'D:\DOS'
speak answers-directory 2 'infsetup: answers file @ is not a readable file' "$inform" --answers @
speak windir-unmapped 2 'infsetup: --windir Z:\\WIN: drive Z: is not mapped (map it with --drive Z=DIR)' \
  "$inform" --windir 'Z:\WIN'
speak prefix-file 2 'infsetup: the prefix @/file is a file, not a directory' "$inform" --prefix @/file

# Runs: the boxes as lines, then the summary.
speak finished 0 "infsetup: finished: $zero" "$inform"
speak finished-quiet 0 '' "$inform" --quiet
speak with-transcript 0 "infsetup: finished: $zero; transcript: @/log.jsonl" "$inform" --log @/log.jsonl
speak undefined-variable 1 "infsetup: QUIT: The variable Nope has not been defined!\ninfsetup: section error: $zero" \
  '[message]\r\n"&Nope"\r\n'
speak missing-label 1 "infsetup: Warning: The label nowhere does not exist\ninfsetup: QUIT: There was an error in the GOTO section\ninfsetup: section error: $zero" \
  '[Goto]\r\nnowhere\r\n'
speak missing-label-quiet 1 "infsetup: Warning: The label nowhere does not exist\ninfsetup: QUIT: There was an error in the GOTO section\ninfsetup: section error: $zero" \
  '[Goto]\r\nnowhere\r\n' --quiet
speak exit-section 1 "infsetup: Exit Install: Stopped here. / Bye.\ninfsetup: exit: $zero" \
  '[exit]\r\n"Stopped here."\r\n"Bye."\r\n'
speak quit 1 "infsetup: Exit Install: Application installation is not yet complete. / Are you sure you want to exit Install ?\ninfsetup: quit: $zero" \
  "$inform" --answers "$tmp/quit.answers"
speak unused-answer 1 "infsetup: unused answer: line 2: click Never\ninfsetup: finished: $zero" \
  "$inform" --answers "$tmp/unused.answers"
told='infsetup: cannot make the directory D:\\WIDGET: invalid drive\ninfsetup: cannot create D:\\WIDGET\\A.TXT: invalid drive'
speak unmapped-drive 0 "$told\ninfsetup: finished: 0 files written, 2 failed, 0 directories made, 0 INI entries changed, 0 groups made, 0 programs started" \
  "$unmapped"
speak unmapped-drive-strict 1 "$told\ninfsetup: finished: 0 files written, 2 failed, 0 directories made, 0 INI entries changed, 0 groups made, 0 programs started" \
  "$unmapped" --strict
# Past ten failures, the rest are counted in one line.
speak many-failures 0 "$(for i in 1 2 3 4 5 6 7 8 9 10; do printf 'infsetup: cannot create D:\\\\F%s.TXT: invalid drive\\n' "$i"; done)infsetup: 2 more failures are not listed\ninfsetup: finished: 0 files written, 12 failed, 0 directories made, 0 INI entries changed, 0 groups made, 0 programs started" \
  "[dos]\r\n$(for i in $(seq 12); do printf 'copy,A:\\\\A.TXT,D:\\\\F%s.TXT\\r\\n' "$i"; done)"
speak unmapped-drive-quiet 0 '' "$unmapped" --quiet
# A launcher that cannot be started is named, before the section's error.
speak exec-launcher-missing 1 "infsetup: the --exec launcher /nonexistent could not be started (No such file or directory) for A.TXT\ninfsetup: QUIT: There was an error in the DOS section\ninfsetup: section error: $zero" \
  '[dos]\r\nA.TXT\r\n' --exec /nonexistent
# Sources not on the disk (a disk of the set left out) and a copy cut short
# by a full disk: each is named, the run goes on to its end and is counted;
# --strict fails it, and --quiet says why only when the run fails.
partial='[dos]\r\nmd,C:\\APP\r\ncopy,A:\\A.TXT,C:\\APP\\A.TXT\r\ncopy,A:\\WIDGET.HLP,C:\\APP\\WIDGET.HLP\r\nunarc,C:\\APP\\,A:\\SAMPLES.LZH\r\nunarc,C:\\APP\\README.TXT,A:\\NONE.LZH\r\ncopy,B:\\BIG.BIN,C:\\APP\\BIG.BIN\r\nmd,C:\\AFTER\r\n'
mkdir -p "$tmp/bdrive"
head -c 300000 /dev/zero >"$tmp/bdrive/BIG.BIN"
missing='infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)\ninfsetup: not on the disk: A:\\SAMPLES.LZH (is a disk of the set missing?)\ninfsetup: not on the disk: A:\\NONE.LZH (is a disk of the set missing?)'
full='infsetup: cannot write C:\\APP\\BIG.BIN: disk full'
counted='infsetup: finished: 1 file written, 1 failed, 3 not found, 2 directories made, 0 INI entries changed, 0 groups made, 0 programs started'
speak partial-set 0 "$missing\ninfsetup: Error Unarchiving Files(s)\n$full\n$counted" "$partial" --drive C=,size=100K --drive "B=$tmp/bdrive"
speak partial-set-strict 1 "$missing\ninfsetup: Error Unarchiving Files(s)\n$full\n$counted" "$partial" --drive C=,size=100K --drive "B=$tmp/bdrive" --strict
speak partial-set-quiet 0 '' "$partial" --drive C=,size=100K --drive "B=$tmp/bdrive" --quiet
speak partial-set-quiet-strict 1 "$missing\n$full\n$counted" "$partial" --drive C=,size=100K --drive "B=$tmp/bdrive" --quiet --strict
speak existing-directory-strict 0 'infsetup: finished: 1 file written, 0 failed, 1 directory made, 0 INI entries changed, 0 groups made, 0 programs started' \
  "$existing" --strict
speak merge 0 'infsetup: finished: 3 files written, 0 failed, 0 directories made, 3 INI entries changed, 0 groups made, 0 programs started; transcript: @/log.jsonl' \
  "$merge" --log @/log.jsonl

# Every file the run changed is a file event: the INI files too.
for f in 'C:\\WINDOWS\\WIN.INI' 'C:\\WINDOWS\\APP.INI'; do
  grep -q "\"op\":\"write\",\"path\":\"${f//\\/\\\\}\"" "$tmp/merge/log.jsonl" ||
    fail "merge: no write event of $f"
done
grep -q '"op":"create","path":"C:\\\\WINDOWS\\\\APP.INI"' "$tmp/merge/log.jsonl" ||
  fail "merge: the new APP.INI has no create event"

[ "$failures" -eq 0 ] && echo "host speaks: all cases passed"
exit $((failures > 0))
