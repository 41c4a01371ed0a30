#!/usr/bin/env bash
# `infsetup check` on a disk that is not a directory: a FAT image, an
# archive and a set of images give the same findings as the directory, the
# files the script names looked up on that disk (one there, one missing).
#   bash check_disk_forms.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"

mkdir -p "$tmp/disk"
printf '[dos]\r\ncopy,&DiskDrive\\PRESENT.TXT,C:\\APP\r\ncopy,&DiskDrive\\MISSING.TXT,C:\\APP\r\n' \
  >"$tmp/disk/INSTALL.INF"
echo here >"$tmp/disk/PRESENT.TXT"

mkfs.fat -C -n DISK "$tmp/disk.img" 1440 >/dev/null
mkfs.fat -C -n SCRIPT "$tmp/script.img" 1440 >/dev/null
mkfs.fat -C -n FILES "$tmp/files.img" 1440 >/dev/null
(mcopy -i "$tmp/disk.img" "$tmp/disk/INSTALL.INF" "$tmp/disk/PRESENT.TXT" ::/ &&
  mcopy -i "$tmp/script.img" "$tmp/disk/INSTALL.INF" ::/ &&
  mcopy -i "$tmp/files.img" "$tmp/disk/PRESENT.TXT" ::/) || fail "mtools could not make the images"
python3 - "$tmp" <<'PY'
import os, sys, zipfile
tmp = sys.argv[1]
with zipfile.ZipFile(os.path.join(tmp, "disk.zip"), "w") as z:
    for name in ("INSTALL.INF", "PRESENT.TXT"):
        z.write(os.path.join(tmp, "disk", name), name)
PY

# findings NAME DISK...: the findings without the file name before the line.
findings() {
  local name="$1"
  shift
  "$bin" check "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"
  local status=$?
  [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1 ($(cat "$tmp/$name.err"))"
  sed 's/^.*:\([0-9]*: \)/\1/' "$tmp/$name.out" >"$tmp/$name.findings"
}

findings directory "$tmp/disk"
grep -q "MISSING.TXT.*\[missing-file\]" "$tmp/directory.findings" ||
  fail "directory: MISSING.TXT not found missing: $(cat "$tmp/directory.out")"
grep -q "PRESENT.TXT" "$tmp/directory.findings" && fail "directory: PRESENT.TXT found missing"
for form in image archive set; do
  case "$form" in
    image) findings image "$tmp/disk.img" ;;
    archive) findings archive "$tmp/disk.zip" ;;
    set) findings set "$tmp/script.img" "$tmp/files.img" ;;
  esac
  diff "$tmp/directory.findings" "$tmp/$form.findings" >"$tmp/diff" ||
    fail "$form: findings differ from the directory's: $(cat "$tmp/diff")"
  grep -q "^$tmp/.*(INSTALL.INF):3: error: " "$tmp/$form.out" || fail "$form: the finding names $(cat "$tmp/$form.out")"
done

# A disk without the script says so in one line.
mkfs.fat -C -n EMPTY "$tmp/empty.img" 1440 >/dev/null
"$bin" check --prefix "$tmp/no-prefix" "$tmp/empty.img" >/dev/null 2>"$tmp/empty.err"
status=$?
[ "$status" -eq 2 ] || fail "empty: exit status $status, not 2"
[ "$(wc -l <"$tmp/empty.err")" -eq 1 ] && grep -q "no install.inf" "$tmp/empty.err" ||
  fail "empty: $(cat "$tmp/empty.err")"
# ... and is checked with the script the installer finds in the Windows
# directory of the prefix.
mkdir -p "$tmp/prefix/drive_c/WINDOWS"
cp "$tmp/disk/INSTALL.INF" "$tmp/prefix/drive_c/WINDOWS/INSTALL.INF"
"$bin" check --prefix "$tmp/prefix" "$tmp/empty.img" >"$tmp/windows.out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "windows: exit status $status, not 1: $(cat "$tmp/windows.out")"
grep -q "^$tmp/prefix/drive_c/WINDOWS/INSTALL.INF:3: error: .*MISSING.TXT" "$tmp/windows.out" ||
  fail "windows: $(cat "$tmp/windows.out")"

# What install refuses as a disk, check refuses: a junk zip, a zip cut short.
head -c 300 /dev/urandom >"$tmp/junk.zip"
printf 'PK\003\004' | cat - "$tmp/junk.zip" >"$tmp/junk2.zip"
head -c 60 "$tmp/disk.zip" >"$tmp/cut.zip"
for junk in junk junk2 cut; do
  "$bin" check "$tmp/$junk.zip" >"$tmp/$junk.out" 2>"$tmp/$junk.err"
  status=$?
  [ "$status" -eq 2 ] || fail "$junk.zip: exit status $status, not 2: $(cat "$tmp/$junk.out")"
  [ -s "$tmp/$junk.out" ] && fail "$junk.zip: findings about its own bytes: $(cat "$tmp/$junk.out")"
  "$bin" "$tmp/$junk.zip" >/dev/null 2>"$tmp/$junk.install.err"
  [ -s "$tmp/$junk.install.err" ] && grep -qF "$(sed 's/^infsetup: //' "$tmp/$junk.install.err" | head -1)" "$tmp/$junk.err" ||
    fail "$junk.zip: check says $(cat "$tmp/$junk.err"), install $(cat "$tmp/$junk.install.err")"
done

# A script file given by itself is still the script.
"$bin" check "$tmp/disk/INSTALL.INF" >"$tmp/script.out" 2>&1
grep -q "MISSING.TXT" "$tmp/script.out" || fail "script: $(cat "$tmp/script.out")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "check of disk forms: all passed"
