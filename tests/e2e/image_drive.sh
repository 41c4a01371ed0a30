#!/usr/bin/env bash
# The demo installed into hard-disk images mapped with --drive C=: a raw
# image with a partition table and a fixed VHD. Drive C: then holds what a
# directory install holds (copied out with mtools), fsck.fat and infsetup
# fsck find the volume clean, and nothing outside the volume changed (the
# partition table, the sectors before the partition, the VHD's footer).
# A dry run leaves the image alone; a second run on a locked image and
# images of other kinds are refused in one line; a run killed at points
# throughout its commit leaves, once recovered, the old image or the new.
#   bash image_drive.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/image_lib.sh"
image_test_start "$1" "$2"

# contents IMAGE DIR [START]: the files of the volume at sector START
# (default: the partition's) copied out into DIR.
contents() {
  rm -rf "$2"
  mkdir -p "$2"
  mcopy -s -n -i "$1@@$((${3:-$start} * 512))" ::/ "$2/" 2>/dev/null || fail "mcopy could not copy out $1"
}

# clean IMAGE [START]: fsck.fat -n on the volume's bytes and infsetup fsck
# agree it is clean.
clean() {
  dd if="$1" of="$tmp/part" bs=512 skip="${2:-$start}" count=$sectors status=none
  fsck.fat -n "$tmp/part" >"$tmp/fsck.out" 2>&1 || fail "$1: fsck.fat: $(tail -3 "$tmp/fsck.out")"
  "$bin" fsck "$1" >"$tmp/ourfsck.out" 2>&1 || fail "$1: infsetup fsck: $(tail -3 "$tmp/ourfsck.out")"
}

# The same install into a directory, for what C: must hold.
"$bin" --ui headless --prefix "$tmp/ref" --log "$tmp/ref.jsonl" "$demo" >"$tmp/ref.out" 2>&1 ||
  fail "the directory install: exit status $? ($(tail -2 "$tmp/ref.out"))"
rm -rf "$tmp/ref/drive_c/WINDOWS/"*.GRP.lock 2>/dev/null

# install NAME IMAGE [START]: the demo into the image as C:.
install() {
  local name="$1" img="$2" at="${3:-$start}"
  "$bin" --ui headless --prefix "$tmp/none" --log "$tmp/$name.jsonl" --drive "C=$img" "$demo" >"$tmp/$name.out" 2>&1 ||
    fail "$name: exit status $? ($(tail -2 "$tmp/$name.out"))"
  grep -q '"code":1,"event":"exit"' "$tmp/$name.jsonl" || fail "$name: the run did not reach the end"
  # The prefix holds only the run's journal: nothing of drive C: is made on the host.
  [ -e "$tmp/none/drive_c" ] && fail "$name: a drive_c was made though C: is an image"
  [ -z "$(ls -A "$tmp/none" | grep -v '^\.infsetup$')" ] || fail "$name: the prefix holds more than the journal"
  rm -rf "$tmp/none"
  [ -e "$img.infsetup-journal" ] && fail "$name: the journal was left"
  contents "$img" "$tmp/$name-c" "$at"
  diff -r "$tmp/ref/drive_c" "$tmp/$name-c" >"$tmp/$name.diff" ||
    fail "$name: C: differs from the directory install: $(head -5 "$tmp/$name.diff")"
  clean "$img" "$at"
}

make_disk "$tmp/win.img"
cp "$tmp/win.img" "$tmp/old.img"
install raw "$tmp/win.img"
cmp -s <(head -c $offset "$tmp/old.img") <(head -c $offset "$tmp/win.img") ||
  fail "raw: the sectors before the partition changed"
cp "$tmp/win.img" "$tmp/new.img"

# A fixed VHD: the footer stays byte for byte.
make_disk "$tmp/win.vhd"
python3 - "$tmp/win.vhd" <<'PY'
import sys
footer = bytearray(b"conectix" + bytes(504))
footer[60:64] = (2).to_bytes(4, "big")
footer[64:] = bytes((i * 13) & 0xFF for i in range(448))
open(sys.argv[1], "ab").write(footer)
PY
tail -c 512 "$tmp/win.vhd" >"$tmp/footer"
install vhd "$tmp/win.vhd"
cmp -s "$tmp/footer" <(tail -c 512 "$tmp/win.vhd") || fail "vhd: the footer changed"

# A bare volume of mtools' mformat, without a partition table.
mformat -C -t 64 -h 16 -s 32 -v MFORMAT -i "$tmp/bare.img" :: &&
  mmd -i "$tmp/bare.img" ::/WINDOWS ::/WINDOWS/SYSTEM &&
  mcopy -i "$tmp/bare.img" "$tmp/empty" ::/WINDOWS/WIN.INI &&
  mcopy -i "$tmp/bare.img" "$tmp/empty" ::/WINDOWS/SYSTEM.INI || fail "mformat could not make bare.img"
install bare "$tmp/bare.img" 0

# A run that ends early (an [exit] section) commits what it did, as a disk
# would hold it.
mkdir -p "$tmp/early"
printf '[dos]\r\nmd,C:\\KEPT\r\n[exit]\r\n"Stopped"\r\n' >"$tmp/early/INSTALL.INF"
cp "$tmp/old.img" "$tmp/early.img"
"$bin" --ui headless --prefix "$tmp/none" --timeout 30 --drive "C=$tmp/early.img" "$tmp/early" >"$tmp/early.out" 2>&1
status=$?
[ $status -eq 1 ] || fail "an early end: exit status $status, not 1 ($(tail -2 "$tmp/early.out"))"
mdir -i "$tmp/early.img@@$offset" ::/KEPT >/dev/null 2>&1 || fail "an early end: C:\\KEPT was not committed"
clean "$tmp/early.img"
# Quit confirmed during the copy with --rollback-on-abort: the image never
# takes the run.
printf 'after file C:\\DEMO\\HELP.TXT written: quit\nin "Exit Install": answer yes\n' >"$tmp/quit.answers"
cp "$tmp/old.img" "$tmp/rolled.img"
"$bin" --ui headless --prefix "$tmp/none" --timeout 30 --rollback-on-abort --answers "$tmp/quit.answers" \
  --drive "C=$tmp/rolled.img" "$demo" \
  >"$tmp/rolled.out" 2>&1
grep -q "rolled back" "$tmp/rolled.out" || fail "rollback on an image: $(tail -2 "$tmp/rolled.out")"
cmp -s "$tmp/old.img" "$tmp/rolled.img" || fail "rollback on an image: the image changed"
rm -rf "$tmp/none"

# A dry run writes nothing into the image.
cp "$tmp/old.img" "$tmp/dry.img"
"$bin" --ui headless --prefix "$tmp/none" --dry-run --drive "C=$tmp/dry.img" "$demo" >"$tmp/dry.out" 2>&1 ||
  fail "dry run: exit status $? ($(tail -2 "$tmp/dry.out"))"
cmp -s "$tmp/old.img" "$tmp/dry.img" || fail "a dry run changed the image"
# Its plan tells the files from the image's volume before and after the run.
grep -qE '^  C:\\DEMO\\DOCS\\MANUAL\.TXT +created, [0-9]+ bytes$' "$tmp/dry.out" &&
  grep -qE '^  C:\\WINDOWS\\WIN\.INI +replaced, [0-9]+ bytes$' "$tmp/dry.out" ||
  fail "the dry run's plan: $(grep -A3 '^Files' "$tmp/dry.out")"

# A second run on an image in use is refused; so are images of other kinds.
# refused NAME WANT [OPTIONS...]: exit status 2 and one line naming WANT.
refused() {
  local name="$1" want="$2"
  shift 2
  "$bin" --ui headless --prefix "$tmp/none" "$@" "$demo" >"$tmp/$name.out" 2>"$tmp/$name.err"
  local status=$?
  [ $status -eq 2 ] || fail "$name: exit status $status, not 2"
  [ "$(wc -l <"$tmp/$name.err")" -eq 1 ] || fail "$name: not one line: $(cat "$tmp/$name.err")"
  grep -qF -- "$want" "$tmp/$name.err" || fail "$name: '$(cat "$tmp/$name.err")' does not say '$want'"
}
cp "$tmp/old.img" "$tmp/locked.img"
flock "$tmp/locked.img" "$bin" --ui headless --prefix "$tmp/none" --drive "C=$tmp/locked.img" "$demo" \
  >"$tmp/locked.out" 2>"$tmp/locked.err"
[ $? -eq 2 ] && grep -qF "$tmp/locked.img is in use by another run" "$tmp/locked.err" ||
  fail "a locked image: $(cat "$tmp/locked.err")"
cmp -s "$tmp/old.img" "$tmp/locked.img" || fail "the locked image was changed"
printf 'QFI\373\0\0\0\3' >"$tmp/win.qcow2" && truncate -s 1M "$tmp/win.qcow2"
refused qcow2 "a qcow image; convert it to a raw image first: qemu-img convert -O raw" --drive "C=$tmp/win.qcow2"
truncate -s 4M "$tmp/dyn.vhd"
python3 -c "
import sys; f=open(sys.argv[1],'r+b'); footer=bytearray(b'conectix'+bytes(504)); footer[60:64]=(3).to_bytes(4,'big')
f.write(footer); f.seek(0,2); f.write(footer)" "$tmp/dyn.vhd"
refused dynamic-vhd "a dynamic VHD; convert it" --drive "C=$tmp/dyn.vhd"
truncate -s 40M "$tmp/fat32.img" && mkfs.fat -F 32 -s 1 "$tmp/fat32.img" >/dev/null
refused fat32 "a FAT32 file system" --drive "C=$tmp/fat32.img"
refused size "size= is for directories" --drive "C=$tmp/old.img,size=1M"

# An image our own fsck calls damaged in a way writes could make worse (the
# first FAT marks the cluster of a directory the run does not use free, the
# second does not) is used read-only: one line says so, and not a byte of it
# changes (else the run's first new file takes that cluster).
cp "$tmp/old.img" "$tmp/damaged.img"
echo kept >"$tmp/kept.txt"
mmd -i "$tmp/damaged.img@@$offset" ::/KEEP && mcopy -i "$tmp/damaged.img@@$offset" "$tmp/kept.txt" ::/KEEP/KEPT.TXT ||
  fail "mtools could not prepare the damaged image"
python3 - "$tmp/damaged.img" "$offset" <<'PY'
import struct, sys
path, off = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    f.seek(off)
    b = f.read(512)
    bps, spc, reserved, fats, roots = struct.unpack_from("<HBHBH", b, 11)
    fat_sectors = struct.unpack_from("<H", b, 22)[0]
    root = off + (reserved + fats * fat_sectors) * bps
    f.seek(root)
    entries = f.read(roots * 32)
    for i in range(0, len(entries), 32):
        if entries[i:i + 11] == b"KEEP       ":
            cluster = struct.unpack_from("<H", entries, i + 26)[0]
    f.seek(off + reserved * bps + cluster * 2)
    f.write(b"\0\0")
PY
cp "$tmp/damaged.img" "$tmp/damaged.before"
"$bin" --ui headless --prefix "$tmp/dmg" --drive "C=$tmp/damaged.img" "$demo" >"$tmp/damaged.out" 2>"$tmp/damaged.err"
[ "$(grep -c "damaged (FAT copy 2 differs from the first; infsetup fsck $tmp/damaged.img names every fault): it is used read-only" "$tmp/damaged.err")" = 1 ] ||
  fail "a damaged image: $(head -3 "$tmp/damaged.err")"
cmp -s "$tmp/damaged.before" "$tmp/damaged.img" || fail "the damaged image was written"
"$bin" fsck "$tmp/damaged.img" >"$tmp/damaged.fsck" 2>&1
[ $? -eq 1 ] && grep -q "FAT copy 2 differs from the first" "$tmp/damaged.fsck" ||
  fail "infsetup fsck on the damaged image: $(cat "$tmp/damaged.fsck")"

# Killed at points throughout the commit (SIGKILL, by the machine's fault
# injection): once `infsetup fsck` has recovered it, the image is clean and
# is the old one or holds the new files.
n=1
finished=0
while [ $n -lt 100000 ]; do
  cp "$tmp/old.img" "$tmp/kill.img"
  # (The braces keep the shell's own word on the killed run off stderr.)
  { INFSETUP_KILL_AT_COMMIT_POINT=$n "$bin" --ui headless --prefix "$tmp/none" --drive "C=$tmp/kill.img" "$demo" \
    >"$tmp/kill.out" 2>&1; } 2>/dev/null
  status=$?
  "$bin" fsck "$tmp/kill.img" >"$tmp/kill.fsck" 2>&1 || fail "killed at $n: infsetup fsck: $(cat "$tmp/kill.fsck")"
  clean "$tmp/kill.img"
  if ! cmp -s "$tmp/old.img" "$tmp/kill.img"; then
    contents "$tmp/kill.img" "$tmp/kill-c"
    diff -r "$tmp/ref/drive_c" "$tmp/kill-c" >/dev/null ||
      fail "killed at $n: the image is neither the old one nor the new one"
  fi
  if [ $status -ne 137 ]; then
    [ $status -eq 0 ] || fail "a run not killed: exit status $status"
    finished=1
    break
  fi
  n=$((n < 3 ? n + 1 : n * 2))
done
[ $finished -eq 1 ] || fail "no run got past the last kill point"
[ $n -gt 4 ] || fail "the commit passed only $n kill points"

[ $failures -eq 0 ] || exit 1
echo "image drives: all good"
