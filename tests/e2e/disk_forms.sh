#!/usr/bin/env bash
# The demo disk in every form a DISK may take: its directory, a 1.44M image,
# a set of two images, a zip of the two images, a zip and a tar of its
# files. Each installs the same (the same transcript once the host paths
# are set aside); the images stay as they were. Damaged images and what is
# no disk at all never crash or hang the host.
#   bash disk_forms.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"
export MTOOLS_SKIP_CHECK=1 TZ=UTC0 PATH="$PATH:/usr/sbin:/sbin"

# The disk's files, their dates whole seconds as a FAT directory keeps them.
mkdir -p "$tmp/files"
cp -r "$demo"/. "$tmp/files/"
rm -f "$tmp/files/choose-otherwise.answers"
find "$tmp/files" -exec touch -d "1993-04-05 06:07:08" {} +

# Two disks: the script and the archives on the first, the rest on the second.
mkfs.fat -C -n DEMO1 "$tmp/disk1.img" 1440 >/dev/null
mkfs.fat -C -n DEMO2 "$tmp/disk2.img" 1440 >/dev/null
mkfs.fat -C -n DEMO "$tmp/whole.img" 1440 >/dev/null
first=(install.inf DOCS.LZH OLDDOCS.LZH LHARC.PIF)
rest=()
for f in "$tmp/files"/*; do
  case " ${first[*]} " in *" ${f##*/} "*) ;; *) rest+=("${f##*/}") ;; esac
done
(cd "$tmp/files" && mcopy -m -i "$tmp/disk1.img" "${first[@]}" ::/ &&
  mcopy -m -s -i "$tmp/disk2.img" "${rest[@]}" ::/ &&
  mcopy -m -s -i "$tmp/whole.img" ./* ::/) || fail "mtools could not make the images"
python3 - "$tmp" <<'PY'
import os, sys, tarfile, zipfile
tmp = sys.argv[1]
with zipfile.ZipFile(os.path.join(tmp, "set.zip"), "w") as z:
    z.write(os.path.join(tmp, "disk2.img"), "disk2.img")
    z.write(os.path.join(tmp, "disk1.img"), "disk1.img")
with zipfile.ZipFile(os.path.join(tmp, "files.zip"), "w") as z, tarfile.open(os.path.join(tmp, "files.tar"), "w") as t:
    for root, dirs, files in os.walk(os.path.join(tmp, "files")):
        for name in sorted(dirs + files):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, os.path.join(tmp, "files"))
            z.write(full, rel)
            t.add(full, rel, recursive=False)
PY
sums_before="$(md5sum "$tmp"/*.img)"

# install NAME DISK... : the transcript with the host's own paths left out.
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
install dir "$tmp/files"
install image "$tmp/whole.img"
install set "$tmp/disk1.img" "$tmp/disk2.img"
install set-reversed "$tmp/disk2.img" "$tmp/disk1.img"
install zip-of-images "$tmp/set.zip"
install zip-of-files "$tmp/files.zip"
install tar-of-files "$tmp/files.tar"
# The demo image the build makes installs to the end as well.
if [ -f "$(dirname "$bin")/demo.img" ]; then
  install built-image "$(dirname "$bin")/demo.img"
  diff -r "$tmp/run-dir/prefix/drive_c" "$tmp/run-built-image/prefix/drive_c" >/dev/null ||
    fail "the built demo.img installs otherwise than the directory"
fi
for name in image set set-reversed zip-of-images zip-of-files tar-of-files; do
  diff -q "$tmp/run-dir/filtered" "$tmp/run-$name/filtered" >/dev/null ||
    fail "$name: the transcript differs from the directory's: $(diff "$tmp/run-dir/filtered" "$tmp/run-$name/filtered" | head -4)"
  diff -r "$tmp/run-dir/prefix/drive_c" "$tmp/run-$name/prefix/drive_c" >/dev/null ||
    fail "$name: drive C: differs from the directory's install"
done
[ "$sums_before" = "$(md5sum "$tmp"/*.img)" ] || fail "an image was changed"

# dir: the entries of each form are those of the directory; the image's
# are those mdir lists, with the label and the free space.
entries() { grep -E '^[^ ].* [0-9]{2}-[0-9]{2}-[0-9]{2} ' "$1"; }
for path in '\' '\APPFILES' '\APPFILES\*.INI'; do
  "$bin" dir "$tmp/files" "$path" >"$tmp/dir-files.txt" 2>&1 || fail "dir of the directory $path: status $?"
  for form in whole.img "disk1.img $tmp/disk2.img" set.zip files.tar; do
    # shellcheck disable=SC2086
    "$bin" dir $tmp/$form "$path" >"$tmp/dir-form.txt" 2>&1 || fail "dir of $form $path: status $?"
    diff <(entries "$tmp/dir-files.txt") <(entries "$tmp/dir-form.txt") >/dev/null ||
      fail "dir of $form $path lists otherwise than the directory: $(diff <(entries "$tmp/dir-files.txt") <(entries "$tmp/dir-form.txt") | head -3)"
  done
done
"$bin" dir "$tmp/whole.img" >"$tmp/dir-image.txt" || fail "dir of the image: status $?"
grep -q '^ Volume in drive A is DEMO$' "$tmp/dir-image.txt" || fail "dir shows no label DEMO"
free="$(mdir -i "$tmp/whole.img" :: | sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' ')"
grep -q " $(printf "%'d" "$free" 2>/dev/null || echo "$free") bytes free" "$tmp/dir-image.txt" ||
  grep -q " $(echo "$free" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta') bytes free" "$tmp/dir-image.txt" ||
  fail "dir's free space is not mdir's $free"
for name in INSTALL.INF DOCS.LZH APPFILES; do
  base="${name%.*}"
  grep -q "^$base " "$tmp/dir-image.txt" || fail "dir does not list $name"
done
"$bin" dir "$tmp/whole.img" '\NOWHERE' >/dev/null 2>&1
[ $? = 1 ] || fail "dir of a missing path: status not 1"

# A script that writes onto its own disk, an image or a directory: each
# change fails with the write-protect error (19), the installer goes on,
# and the disk is as it was. Mapped with --drive A=DIR, a directory is
# written.
mkdir -p "$tmp/wp"
printf '[dos]\r\nmd,A:\\NEWDIR\r\ncopy,A:\\README.TXT,A:\\COPY.TXT\r\ndelete,A:\\README.TXT\r\nmd,C:\\APP\r\ncopy,A:\\README.TXT,C:\\APP\\README.TXT\r\n' \
  >"$tmp/wp/INSTALL.INF"
echo "read me" >"$tmp/wp/README.TXT"
mkfs.fat -C "$tmp/wp.img" 720 >/dev/null && mcopy -i "$tmp/wp.img" "$tmp/wp/INSTALL.INF" "$tmp/wp/README.TXT" ::/
cp -a "$tmp/wp" "$tmp/wp-writable"
disk_state() {
  md5sum <"$tmp/wp.img"
  (cd "$tmp/wp" && find . -printf '%p %m %T@ %s\n' | sort && find . -type f -exec md5sum {} + | sort)
}
wp_state="$(disk_state)"
for form in image dir; do
  disk="$tmp/wp.img"
  [ "$form" = dir ] && disk="$tmp/wp"
  "$bin" --ui headless --prefix "$tmp/wp-prefix-$form" --log "$tmp/wp-$form.jsonl" "$disk" >/dev/null 2>&1 ||
    fail "write-protected $form: exit status $?"
  for op in '"op":"mkdir","path":"A:\\\\NEWDIR","result":19' '"op":"create","path":"A:\\\\COPY.TXT","result":19' \
    '"op":"delete","path":"A:\\\\README.TXT","result":19'; do
    grep -q "$op" "$tmp/wp-$form.jsonl" || fail "write-protected $form: no $op in the transcript"
  done
  cmp -s "$tmp/wp/README.TXT" "$tmp/wp-prefix-$form/drive_c/APP/README.TXT" ||
    fail "write-protected $form: the copy to C: is missing"
  [ "$wp_state" = "$(disk_state)" ] || fail "write-protected $form: the disk changed"
done
"$bin" --ui headless --prefix "$tmp/wp-prefix-drive" --drive "A=$tmp/wp-writable" "$tmp/wp" >/dev/null 2>&1 ||
  fail "--drive A=DIR: exit status $?"
[ -d "$tmp/wp-writable/NEWDIR" ] && [ -f "$tmp/wp-writable/COPY.TXT" ] && [ ! -e "$tmp/wp-writable/README.TXT" ] ||
  fail "--drive A=DIR: the script's writes are missing: $(ls "$tmp/wp-writable")"

# A name on two disks is taken from the first and listed once.
cp "$tmp/disk2.img" "$tmp/dup.img"
mcopy -o -i "$tmp/dup.img" "$tmp/files/LHARC.PIF" ::/ || fail "mcopy"
"$bin" dir "$tmp/disk1.img" "$tmp/dup.img" >/dev/null 2>"$tmp/dup.err"
[ "$(grep -c 'LHARC.PIF' "$tmp/dup.err")" = 1 ] || fail "the name on two disks is not listed once: $(cat "$tmp/dup.err")"

# Damaged: a FAT whose every chain loops, and an image cut inside its data.
python3 - "$tmp/whole.img" "$tmp/looped.img" "$tmp/cut.img" <<'PY'
import sys
img = bytearray(open(sys.argv[1], "rb").read())
looped = bytearray(img)
for copy in range(2):
    fat = 512 + copy * 9 * 512
    for n in range(2, 200):
        off = fat + n + n // 2
        v = looped[off] | (looped[off + 1] << 8)
        v = (v & 0x000F) | (2 << 4) if n & 1 else (v & 0xF000) | 2
        looped[off], looped[off + 1] = v & 0xFF, v >> 8
open(sys.argv[2], "wb").write(looped)
open(sys.argv[3], "wb").write(img[:33 * 512 + 4 * 512])
PY
for damaged in looped cut; do
  timeout 120 "$bin" --ui headless --prefix "$tmp/damaged-$damaged" --log "$tmp/damaged-$damaged.jsonl" \
    "$tmp/$damaged.img" >/dev/null 2>"$tmp/damaged-$damaged.err"
  status=$?
  case $status in 0 | 1) ;; *) fail "$damaged: exit status $status" ;; esac
  # The first place the disk could not be read is named, with the way to
  # learn every fault.
  grep -qE "^infsetup: A:\\\\[^ ]*: .* could not be read; infsetup fsck $tmp/$damaged.img names every fault of the image\$" \
    "$tmp/damaged-$damaged.err" || fail "$damaged: the damage is not named: $(cat "$tmp/damaged-$damaged.err")"
  timeout 60 "$bin" dir "$tmp/$damaged.img" '\APPFILES' >/dev/null 2>&1
  [ $? -le 1 ] || fail "$damaged: dir failed with status $?"
done

# What is no disk: one line, status 2.
head -c 1474560 /dev/zero | tr '\0' 'x' >"$tmp/text.img"
"$bin" --ui headless --prefix "$tmp/none" "$tmp/text.img" >/dev/null 2>"$tmp/none.err"
status=$?
[ $status = 2 ] || fail "no disk: exit status $status"
[ "$(wc -l <"$tmp/none.err")" = 1 ] || fail "no disk: not one line: $(cat "$tmp/none.err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "disk forms: ok"
