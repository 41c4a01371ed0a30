#!/usr/bin/env bash
# infsetup mkdisk: a directory made into floppy images of every size that
# dosfstools and mtools read clean, with the files' names, contents, dates,
# attributes and the label; DOSBox mounts one. The demo made into an image,
# and into a set of 360K disks, installs as its directory does. Bad input
# is refused in one line with status 2, leaving nothing behind; the source
# directory never changes.
#   bash mkdisk.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"
export MTOOLS_SKIP_CHECK=1 TZ=UTC0 PATH="$PATH:/usr/sbin:/sbin"
for tool in mdir mtype mattrib mlabel fsck.fat; do
  command -v "$tool" >/dev/null || {
    echo "skip: $tool missing"
    exit 77
  }
done

# A disk's files: a script, a tree three deep, an empty directory, a
# read-only file, a hidden system one, a file of several clusters.
src="$tmp/src"
mkdir -p "$src/SUB/DEEP" "$src/EMPTY"
printf '[dos]\r\ncopy,A:\\README.TXT,C:\\README.TXT\r\n' >"$src/install.inf"
printf 'read me\r\n' >"$src/README.TXT"
head -c 70000 /dev/urandom >"$src/SUB/DEEP/DATA.BIN"
printf 'fixed\r\n' >"$src/RO.TXT"
printf 'system\r\n' >"$src/HID.SYS"
touch -d "1993-04-05 06:07:08" "$src"/* "$src/SUB" "$src/SUB/DEEP"
touch -d "2001-02-03 04:05:06" "$src/SUB/DEEP/DATA.BIN"
chmod a-w "$src/RO.TXT"
hidden=1
python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.dos.attrib", bytes([6]))' "$src/HID.SYS" 2>/dev/null ||
  hidden=0
src_state() { (cd "$src" && find . -printf '%p %m %T@ %s\n' | sort && find . -type f -exec md5sum {} + | sort); }
before="$(src_state)"

entries() { grep -E '^[^ ].* [0-9]{2}-[0-9]{2}-[0-9]{2} ' "$1"; }
for size in 360K 720K 1.2M 1.44M 2.88M; do
  img="$tmp/disk-$size.img"
  "$bin" mkdisk --size "$size" --label "Setup 1" -o "$img" "$src" >"$tmp/out" 2>"$tmp/err" ||
    fail "$size: status $? ($(cat "$tmp/err"))"
  grep -q "^$img: $size, SETUP 1, 5 file(s), 3 dir(s), " "$tmp/out" || fail "$size: says $(cat "$tmp/out")"
  fsck.fat -n "$img" >"$tmp/fsck" 2>&1 || fail "$size: fsck.fat -n: $(cat "$tmp/fsck")"
  [ "$(mlabel -s -i "$img" ::)" = " Volume label is SETUP 1    " ] || fail "$size: label $(mlabel -s -i "$img" ::)"
  [ "$(mtype -i "$img" ::/SUB/DEEP/DATA.BIN | md5sum)" = "$(md5sum <"$src/SUB/DEEP/DATA.BIN")" ] ||
    fail "$size: mtype of DATA.BIN differs"
  [ "$(mtype -i "$img" ::/INSTALL.INF)" = "$(cat "$src/install.inf")" ] || fail "$size: mtype of INSTALL.INF differs"
  mdir -i "$img" ::/SUB/DEEP | grep -q '^DATA     BIN     70000 2001-02-03   4:05' ||
    fail "$size: DATA.BIN's date: $(mdir -i "$img" ::/SUB/DEEP | grep DATA)"
  mdir -i "$img" :: | grep -q '^README   TXT         9 1993-04-05   6:07' || fail "$size: README.TXT's date"
  mattrib -i "$img" ::/RO.TXT | grep -q '^  A    R  ' || fail "$size: RO.TXT: $(mattrib -i "$img" ::/RO.TXT)"
  if [ $hidden = 1 ]; then
    mattrib -i "$img" ::/HID.SYS | grep -q '^     SH  ' || fail "$size: HID.SYS: $(mattrib -i "$img" ::/HID.SYS)"
  fi
  # The first entry after the label is the script's.
  [ "$(mdir -b -i "$img" :: | head -1)" = ::/INSTALL.INF ] || fail "$size: INSTALL.INF not first"
  # What the installer sees on the image is what it sees in the directory.
  for path in '\' '\SUB\DEEP' '\EMPTY'; do
    "$bin" dir "$src" "$path" >"$tmp/dir-src" 2>&1
    "$bin" dir "$img" "$path" >"$tmp/dir-img" 2>&1
    diff <(entries "$tmp/dir-src") <(entries "$tmp/dir-img") >/dev/null ||
      fail "$size: dir $path: $(diff <(entries "$tmp/dir-src") <(entries "$tmp/dir-img") | head -4)"
  done
done
# The same files make the same image; an image already there is replaced
# whole, nothing left beside it.
mkdir "$tmp/again"
echo "an older image" >"$tmp/again/disk.img"
"$bin" mkdisk --size 360K --label "Setup 1" -o "$tmp/again/disk.img" "$src" >/dev/null 2>&1 || fail "again: status $?"
cmp -s "$tmp/again/disk.img" "$tmp/disk-360K.img" || fail "the same files made another image"
[ "$(ls -A "$tmp/again")" = disk.img ] || fail "left beside the image: $(ls -A "$tmp/again")"

# DOSBox mounts an image as a floppy and lists it.
if command -v dosbox >/dev/null; then
  mkdir -p "$tmp/dosbox"
  timeout 120 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$tmp/dosbox" dosbox -noconsole \
    -c "mount c $tmp/dosbox" -c "imgmount a $tmp/disk-1.44M.img -t floppy" -c 'dir a:\ > c:\root.txt' \
    -c 'copy a:\sub\deep\data.bin c:\' -c exit >/dev/null 2>&1
  for name in 'INSTALL  INF' 'README   TXT' 'SUB  *<DIR>' 'EMPTY  *<DIR>'; do
    grep -qE "^$name" "$tmp/dosbox/ROOT.TXT" 2>/dev/null || grep -qE "^$name" "$tmp/dosbox/root.txt" 2>/dev/null ||
      fail "DOSBox does not list $name: $(cat "$tmp"/dosbox/[Rr][Oo][Oo][Tt].[Tt][Xx][Tt] 2>/dev/null)"
  done
  cmp -s "$src/SUB/DEEP/DATA.BIN" "$(ls "$tmp"/dosbox/[Dd][Aa][Tt][Aa].[Bb][Ii][Nn] 2>/dev/null | head -1)" ||
    fail "DOSBox reads DATA.BIN otherwise"
else
  echo "skip: dosbox missing, no mount check"
fi

# Bad input: one line, status 2, no image made (and one already there kept).
refused() {
  local name="$1" expect="$2"
  shift 2
  "$bin" mkdisk "$@" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  [ $status = 2 ] || fail "$name: status $status ($(cat "$tmp/err"))"
  [ "$(wc -l <"$tmp/err")" = 1 ] || fail "$name: not one line: $(cat "$tmp/err")"
  grep -q -- "$expect" "$tmp/err" || fail "$name: says $(cat "$tmp/err")"
}
bad() {  # a copy of the source with one change
  rm -rf "$tmp/bad"
  cp -a "$src" "$tmp/bad"
  chmod -R u+w "$tmp/bad"
}
echo "kept" >"$tmp/kept.img"
bad && echo x >"$tmp/bad/A long name.txt"
refused "no 8.3 name" "A long name.txt has no 8.3 DOS name" -o "$tmp/kept.img" "$tmp/bad"
bad && echo x >"$tmp/bad/SUB/readme.txt" && echo y >"$tmp/bad/SUB/README.TXT"
refused "one DOS name twice" "the same DOS name README.TXT" -o "$tmp/kept.img" "$tmp/bad"
bad && ln -s README.TXT "$tmp/bad/LINK.TXT"
refused "a link" "LINK.TXT is a link" -o "$tmp/kept.img" "$tmp/bad"
bad && mkfifo "$tmp/bad/PIPE"
refused "a FIFO" "PIPE is neither a file nor a directory" -o "$tmp/kept.img" "$tmp/bad"
refused "a size" "--size 1.4M is none of" --size 1.4M -o "$tmp/kept.img" "$src"
refused "a long label" "--label SETUP DISK 1 is no volume label" --label "Setup disk 1" -o "$tmp/kept.img" "$src"
refused "a label with a dot" "--label A.B is no volume label" --label A.B -o "$tmp/kept.img" "$src"
refused "the image in the directory" "lies inside" -o "$src/SELF.IMG" "$src"
refused "a directory as the image" "is a directory" -o "$tmp" "$src"
refused "no directory" "is no directory" -o "$tmp/kept.img" "$tmp/nowhere"
bad && head -c 400000 /dev/zero >"$tmp/bad/BIG.BIN"
refused "too much for one disk" "do not fit on a 360K disk: .BIG.BIN (400,000 bytes) is the first left over" \
  --size 360K -o "$tmp/kept.img" "$tmp/bad"
refused "a file larger than a disk" "BIG.BIN (400,000 bytes) does not fit on a 360K disk even alone" \
  --split --size 360K -o "$tmp/set-refused" "$tmp/bad"
[ ! -e "$tmp/set-refused" ] || [ -z "$(ls -A "$tmp/set-refused")" ] || fail "a refused set left $(ls "$tmp/set-refused")"
mkdir "$tmp/stale" && echo old >"$tmp/stale/DISK3.IMG"
refused "a set's disk left over" "DISK3.IMG is left from another set" --split -o "$tmp/stale" "$src"
[ "$(ls -A "$tmp/stale")" = DISK3.IMG ] || fail "a refused set wrote $(ls -A "$tmp/stale")"
[ "$(cat "$tmp/kept.img")" = kept ] || fail "a refused run changed the image there"
[ "$(ls -A "$tmp" | grep -c '^\.kept')" = 0 ] || fail "a refused run left a file beside the image"
[ "$before" = "$(src_state)" ] || fail "the source directory changed"

# The demo, its files dated as a FAT directory keeps them.
install() {
  local name="$1"
  shift
  local dir="$tmp/run-$name"
  mkdir -p "$dir"
  "$bin" --ui headless --prefix "$dir/prefix" --log "$dir/log.jsonl" "$@" >"$dir/out" 2>"$dir/err" ||
    fail "$name: exit status $? ($(tail -2 "$dir/err"))"
  grep -q '"code":1,"event":"exit"' "$dir/log.jsonl" || fail "$name: the run did not reach the end"
  grep -v '"event":"start"' "$dir/log.jsonl" | sed "s|$dir|PREFIX|g" >"$dir/filtered"
}
same_install() {
  diff -q "$tmp/run-$1/filtered" "$tmp/run-$2/filtered" >/dev/null ||
    fail "$2: the transcript differs from $1's: $(diff "$tmp/run-$1/filtered" "$tmp/run-$2/filtered" | head -4)"
  diff -r "$tmp/run-$1/prefix/drive_c" "$tmp/run-$2/prefix/drive_c" >/dev/null ||
    fail "$2: drive C: differs from $1's install"
}
mkdir -p "$tmp/demo"
cp -r "$demo"/. "$tmp/demo/"
rm -f "$tmp/demo/choose-otherwise.answers"
find "$tmp/demo" -exec touch -d "1993-04-05 06:07:08" {} +
"$bin" mkdisk --label DEMO -o "$tmp/demo.img" "$tmp/demo" >/dev/null 2>"$tmp/err" || fail "demo: status $? $(cat "$tmp/err")"
install demo-dir "$tmp/demo"
install demo-image "$tmp/demo.img"
same_install demo-dir demo-image
# A set of 360K disks: a file that fills most of the first one sends the
# demo's other files to the second.
cp -a "$tmp/demo" "$tmp/padded"
head -c $((350 * 1024)) /dev/urandom >"$tmp/padded/AAPAD.BIN"
touch -d "1993-04-05 06:07:08" "$tmp/padded/AAPAD.BIN"
"$bin" mkdisk --split --size 360K --label DEMO -o "$tmp/set" "$tmp/padded" >"$tmp/out" 2>"$tmp/err" ||
  fail "split: status $? $(cat "$tmp/err")"
[ "$(ls "$tmp/set")" = "$(printf 'DISK1.IMG\nDISK2.IMG')" ] || fail "split: made $(ls "$tmp/set")"
[ "$(wc -l <"$tmp/out")" = 2 ] || fail "split: says $(cat "$tmp/out")"
[ "$(mdir -b -i "$tmp/set/DISK1.IMG" :: | head -1)" = ::/INSTALL.INF ] || fail "split: INSTALL.INF is not on disk 1"
mdir -i "$tmp/set/DISK2.IMG" :: | grep -q '^APPFILES' || fail "split: APPFILES is not on disk 2"
for disk in "$tmp"/set/*.IMG; do
  fsck.fat -n "$disk" >/dev/null 2>&1 || fail "split: fsck.fat -n of ${disk##*/}"
done
install padded-dir "$tmp/padded"
install padded-set "$tmp/set/DISK1.IMG" "$tmp/set/DISK2.IMG"
same_install padded-dir padded-set

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "mkdisk: ok"
