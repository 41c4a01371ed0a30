#!/usr/bin/env bash
# The demo disk in the shapes old-software collections come in: two
# directories, a directory of numbered disk folders (however they are
# spelled), a folder wrapping the disk or the set, the same in a zip, a tar,
# a 7z and an iso, and the script itself as DISK. Each installs the same
# tree as the plain directory, and dir and check take each as install does.
# What is not a disk says what it holds.
#   bash disk_shapes.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"
export TZ=UTC0

mkdir -p "$tmp/files"
cp -r "$demo"/. "$tmp/files/"
rm -f "$tmp/files/choose-otherwise.answers"
find "$tmp/files" -exec touch -d "1993-04-05 06:07:08" {} +
first=(install.inf DOCS.LZH OLDDOCS.LZH LHARC.PIF)

# split DIR NAME1 NAME2: the demo as two disks, DIR/NAME1 with the script.
split() {
  mkdir -p "$1/$2" "$1/$3"
  local f
  for f in "$tmp/files"/*; do
    case " ${first[*]} " in
      *" ${f##*/} "*) cp -a "$f" "$1/$2/" ;;
      *) cp -a "$f" "$1/$3/" ;;
    esac
  done
}
s="$tmp/shapes"
split "$s/dirs" "Disk 1" "Disk 2"
split "$s/numbered" DISK1 DISK2
split "$s/spelled" "Disk_01" "disk 2 of 2"
split "$s/bare" 1 2
split "$s/wrapped-set/WIDGET" DISK1 DISK2
mkdir -p "$s/wrapped/WIDGET" && cp -a "$tmp/files"/. "$s/wrapped/WIDGET/"
# Folder order is by number, not by name: DISK10 after DISK9.
split "$s/tens" DISK9 DISK10
# archive FORMAT FILE DIR: the files under DIR, with their folders.
archive() {
  case "$1" in
    zip | tar)
      python3 - "$1" "$2" "$3" <<'PY'
import os, sys, tarfile, zipfile
kind, out, top = sys.argv[1:]
names = []
for root, dirs, files in os.walk(top):
    for name in sorted(dirs + files):
        names.append(os.path.join(root, name))
if kind == "zip":
    with zipfile.ZipFile(out, "w") as z:
        for n in sorted(names):
            z.write(n, os.path.relpath(n, top))
else:
    with tarfile.open(out, "w") as t:
        for n in sorted(names):
            t.add(n, os.path.relpath(n, top), recursive=False)
PY
      ;;
    7z) bsdtar --format 7zip -cf "$2" -C "$3" . ;;
    iso) bsdtar --format iso9660 -cf "$2" -C "$3" . ;;
  esac
}
have_bsdtar=1
command -v bsdtar >/dev/null || have_bsdtar=0
[ $have_bsdtar = 1 ] || echo "SKIP: the 7z and iso shapes: bsdtar (libarchive-tools) is not installed"

# Each shape: NAME then its DISK arguments.
shapes=(
  "two-directories|$s/dirs/Disk 1|$s/dirs/Disk 2"
  "numbered-folders|$s/numbered"
  "spelled-numbers|$s/spelled"
  "bare-numbers|$s/bare"
  "tens|$s/tens"
  "wrapped-disk|$s/wrapped"
  "wrapped-set|$s/wrapped-set"
  "script-as-disk|$tmp/files/install.inf"
)
archive zip "$tmp/numbered.zip" "$s/numbered" && shapes+=("zip-of-folders|$tmp/numbered.zip")
archive zip "$tmp/wrapped.zip" "$s/wrapped" && shapes+=("zip-wrapped|$tmp/wrapped.zip")
archive zip "$tmp/wrapped-set.zip" "$s/wrapped-set" && shapes+=("zip-wrapped-set|$tmp/wrapped-set.zip")
archive tar "$tmp/spelled.tar" "$s/spelled" && shapes+=("tar-of-folders|$tmp/spelled.tar")
mkdir -p "$s/zips/a" "$s/zips/b" && cp -a "$s/numbered/DISK1" "$s/zips/a/" && cp -a "$s/numbered/DISK2" "$s/zips/b/"
archive zip "$tmp/disk2.zip" "$s/zips/b" && archive zip "$tmp/disk1.zip" "$s/zips/a" &&
  shapes+=("zips-each-wrapped|$tmp/disk2.zip|$tmp/disk1.zip")
if [ $have_bsdtar = 1 ]; then
  archive 7z "$tmp/dirs.7z" "$s/dirs" && shapes+=("7z-of-folders|$tmp/dirs.7z")
  archive iso "$tmp/numbered.iso" "$s/numbered" && shapes+=("iso-of-folders|$tmp/numbered.iso")
  archive iso "$tmp/wrapped-set.iso" "$s/wrapped-set" && shapes+=("iso-wrapped-set|$tmp/wrapped-set.iso")
fi

# run NAME DISK...: installs into its own prefix.
run() {
  local name="$1"
  shift
  "$bin" --ui headless --prefix "$tmp/run-$name" --log "$tmp/run-$name.jsonl" "$@" >/dev/null 2>"$tmp/run-$name.err"
}
entries() { grep -E '^[^ ].* [0-9]{2}-[0-9]{2}-[0-9]{2} ' "$1"; }
findings() { sed -E 's/^[^:]*(\(INSTALL\.INF\))?:([0-9]+:)/\2/' "$1"; }
run plain "$tmp/files" || fail "the plain directory: exit status $?"
"$bin" dir "$tmp/files" '\APPFILES' >"$tmp/dir-plain" 2>&1 || fail "dir of the plain directory"
"$bin" check --prefix "$tmp/none" "$tmp/files" >"$tmp/check-plain" 2>&1
check_status=$?
before="$(cd "$tmp" && find shapes ./*.zip ./*.tar ./*.7z ./*.iso -type f -exec md5sum {} + 2>/dev/null | sort)"
for shape in "${shapes[@]}"; do
  IFS='|' read -r -a parts <<<"$shape"
  name="${parts[0]}"
  disks=("${parts[@]:1}")
  run "$name" "${disks[@]}" || fail "$name: exit status $? ($(tail -1 "$tmp/run-$name.err"))"
  grep -q '"code":1,"event":"exit"' "$tmp/run-$name.jsonl" || fail "$name: the run did not reach the end"
  diff -r "$tmp/run-plain/drive_c" "$tmp/run-$name/drive_c" >/dev/null ||
    fail "$name: drive C: differs from the plain directory's: $(diff -rq "$tmp/run-plain/drive_c" "$tmp/run-$name/drive_c" | head -2)"
  ! grep -q 'not on the disk' "$tmp/run-$name.err" || fail "$name: $(grep 'not on the disk' "$tmp/run-$name.err" | head -1)"
  "$bin" dir "${disks[@]}" '\APPFILES' >"$tmp/dir-$name" 2>&1 || fail "$name: dir: status $?"
  diff <(entries "$tmp/dir-plain") <(entries "$tmp/dir-$name") >/dev/null ||
    fail "$name: dir lists otherwise than the plain directory: $(diff <(entries "$tmp/dir-plain") <(entries "$tmp/dir-$name") | head -3)"
  "$bin" check --prefix "$tmp/none" "${disks[@]}" >"$tmp/check-$name" 2>&1
  status=$?
  [ $status = $check_status ] && diff <(findings "$tmp/check-plain") <(findings "$tmp/check-$name") >/dev/null ||
    fail "$name: check finds otherwise (status $status): $(diff <(findings "$tmp/check-plain") <(findings "$tmp/check-$name") | head -3)"
done
[ "$before" = "$(cd "$tmp" && find shapes ./*.zip ./*.tar ./*.7z ./*.iso -type f -exec md5sum {} + 2>/dev/null | sort)" ] ||
  fail "a disk was changed"

# A directory in a set stays write-protected.
mkdir -p "$tmp/wp/DISK1" "$tmp/wp/DISK2"
printf '[dos]\r\ncopy,A:\\README.TXT,A:\\COPY.TXT\r\ndelete,A:\\README.TXT\r\n' >"$tmp/wp/DISK1/INSTALL.INF"
echo "read me" >"$tmp/wp/DISK2/README.TXT"
run wp "$tmp/wp" || fail "write-protected set: exit status $?"
grep -q '"op":"delete","path":"A:\\\\README.TXT","result":19' "$tmp/run-wp.jsonl" ||
  fail "write-protected set: the delete did not fail with 19"
[ -f "$tmp/wp/DISK2/README.TXT" ] && [ ! -e "$tmp/wp/DISK1/COPY.TXT" ] && [ ! -e "$tmp/wp/DISK2/COPY.TXT" ] ||
  fail "write-protected set: a disk changed"

# What holds no script says where it looked and what it found: one line, status 2.
mkdir -p "$tmp/bad/unrelated/Tools" "$tmp/bad/unrelated/Games" "$tmp/bad/deeper/Widget/Setup" "$tmp/bad/deeper/Docs"
echo x >"$tmp/bad/unrelated/Tools/A.TXT" && echo x >"$tmp/bad/unrelated/Games/B.TXT"
cp "$tmp/files/install.inf" "$tmp/bad/deeper/Widget/Setup/" && echo x >"$tmp/bad/deeper/Docs/C.TXT"
archive zip "$tmp/unrelated.zip" "$tmp/bad/unrelated"
archive zip "$tmp/deeper.zip" "$tmp/bad/deeper"
refusals=(
  "unrelated.zip|$tmp/unrelated.zip|on the disk $tmp/unrelated.zip (nor in the Windows directory or on the DOS PATH): it holds the folders Games/, Tools/"
  "unrelated-dir|$tmp/bad/unrelated|it holds the folders Games/, Tools/"
  "deeper.zip|$tmp/deeper.zip|an INSTALL.INF is in $tmp/deeper.zip:Widget/Setup"
  "deeper-dir|$tmp/bad/deeper|an INSTALL.INF is in $tmp/bad/deeper/Widget/Setup"
)
for r in "${refusals[@]}"; do
  IFS='|' read -r name disk says <<<"$r"
  "$bin" --ui headless --prefix "$tmp/bad-$name" "$disk" >/dev/null 2>"$tmp/bad-$name.err"
  status=$?
  [ $status = 2 ] || fail "$name: exit status $status"
  [ "$(wc -l <"$tmp/bad-$name.err")" = 1 ] || fail "$name: not one line: $(cat "$tmp/bad-$name.err")"
  grep -qF "$says" "$tmp/bad-$name.err" || fail "$name: does not say \"$says\": $(cat "$tmp/bad-$name.err")"
  "$bin" check --prefix "$tmp/none" "$disk" >/dev/null 2>"$tmp/bad-check-$name.err"
  grep -qF "${says##*: }" "$tmp/bad-check-$name.err" || fail "$name: check does not say it: $(cat "$tmp/bad-check-$name.err")"
done

# A numbered set that lacks a disk names the number that seems missing.
mkdir -p "$tmp/gap"
split "$tmp/gap" DISK1 DISK2
mv "$tmp/gap/DISK2" "$tmp/gap-disk2" && mkdir "$tmp/gap/DISK3"
run gap "$tmp/gap"
grep -q 'infsetup: not on the disk: A:\\.* (is disk 2 of the set missing?)$' "$tmp/run-gap.err" ||
  fail "the missing disk 2 is not named: $(head -3 "$tmp/run-gap.err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "disk shapes: ok"
