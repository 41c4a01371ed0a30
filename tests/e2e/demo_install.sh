#!/usr/bin/env bash
# The bundled demo disk installed unattended, with the defaults and with the
# answers file that chooses otherwise: what lands on drive C:, the INI
# entries, the Program Manager group, the archive members and the PIF.
#   bash demo_install.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"
expect_file() { [ -f "$1" ] || fail "missing $1"; }
expect_grep() { grep -q -- "$2" "$1" 2>/dev/null || fail "$1 does not hold '$2'"; }

# install NAME TARGET [OPTIONS...]
install() {
  local name="$1" target="$2"
  shift 2
  local dir="$tmp/$name"
  mkdir -p "$dir"
  "$bin" --ui headless --prefix "$dir/prefix" --log "$dir/log.jsonl" "$@" "$demo" >"$dir/out" 2>&1 ||
    fail "$name: exit status $? ($(tail -2 "$dir/out"))"
  local c="$dir/prefix/drive_c" app="$dir/prefix/drive_c/$target"
  expect_grep "$dir/log.jsonl" '"code":1,"event":"exit"'
  grep -q '"caption":"QUIT"' "$dir/log.jsonl" && fail "$name: a section error"
  for f in DEMO.TXT HELP.TXT SETTINGS.INI SETTINGS.BAK DOCS/MANUAL.TXT DOCS/FAQ.TXT DOCS/OLD/CHANGES.TXT; do
    expect_file "$app/$f"
  done
  [ -e "$app/SETUP.TMP" ] && fail "$name: SETUP.TMP was not deleted"
  [ -e "$app/DOCS/OLD/NOTES.TXT" ] && fail "$name: the file form of unarc wrote another member"
  cmp -s "$demo/HIMEM.SY\$" "$c/WINDOWS/HIMEM.SYS" || fail "$name: HIMEM.SYS is not the disk's HIMEM.SY\$"
  expect_grep "$c/WINDOWS/WIN.INI" 'load=C:\\WINDOWS\\README.EXE'
  expect_file "$c/WINDOWS/WIN.BAK"
  expect_grep "$app/SETTINGS.INI" "Directory="
  grep -q "OldOption\|\[Trial\]" "$app/SETTINGS.INI" && fail "$name: the erased entries are still in SETTINGS.INI"
  # The PIF's program field at byte 36 names the archiver in the target.
  local field
  field="$(dd if="$c/WINDOWS/LHARC.PIF" bs=1 skip=36 count=63 2>/dev/null | tr -d '\0')"
  case "$field" in "C:\\${target//\//\\}\\LHARC.EXE "*) ;;
    *) fail "$name: LHARC.PIF names '$field'" ;; esac
  # The summary line gives the run's figures: every file written, none
  # failed, the group made and README.EXE started.
  grep -qE "^infsetup: finished: [1-9][0-9]* files written, 0 failed, [1-9][0-9]* directories made, [1-9][0-9]* INI entries changed, 1 group made, 1 program started; prefix: $dir/prefix; transcript: $dir/log.jsonl\$" "$dir/out" ||
    fail "$name: summary line: $(grep 'infsetup: ' "$dir/out")"
  "$bin" groups --prefix "$dir/prefix" >"$dir/groups" 2>&1 || fail "$name: groups exit status $?"
  expect_grep "$dir/groups" "Demo Application"
  expect_grep "$dir/groups" "Read Me *README.EXE"
}

# The screenshots of a run: numbered from 001 without a gap, no two in a
# row the same picture.
check_shots() {
  local name="$1" dir="$tmp/$1/shots" n=0 previous="" f
  shots=0
  for f in "$dir"/*.png; do
    n=$((n + 1))
    case "$(basename "$f")" in "$(printf '%03d' "$n")-"*) ;; *) fail "$name: $(basename "$f") is out of order" ;; esac
    [ -n "$previous" ] && cmp -s "$previous" "$f" && fail "$name: $(basename "$f") repeats the screen before it"
    previous="$f"
  done
  shots="$n"
}

install defaults DEMO --screenshots "$tmp/defaults/shots"
install otherwise TOOLS/DEMO --answers "$demo/choose-otherwise.answers" --screenshots "$tmp/otherwise/shots"
check_shots defaults
defaults_shots="$shots"
check_shots otherwise
otherwise_shots="$shots"
# The screens the answers make (a typed directory, changed boxes) are saved too.
[ "$otherwise_shots" -gt "$defaults_shots" ] ||
  fail "the answered run saved $otherwise_shots screenshots, the default one $defaults_shots"
# The progress window of the groups and Program Manager building them.
ls "$tmp/defaults/shots" | grep -q "Program_Manager" || fail "no screenshot of Program Manager"
expect_grep "$tmp/otherwise/log.jsonl" "spricht Deutsch"
expect_grep "$tmp/defaults/log.jsonl" "will speak English"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "demo installs: ok"
