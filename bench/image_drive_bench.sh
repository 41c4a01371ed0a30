#!/bin/bash
# Times the demo's install into a hard-disk image mapped as C: (a 16M FAT16
# partition behind a partition table, committed and synced at the end)
# against the same install into a directory prefix, side by side in one
# run, with a warm cache. A fresh copy of the image is made before each
# run, outside the time.
#
#   bench/image_drive_bench.sh INFSETUP [WORKDIR]
#
# INFSETUP is the host program (a Release build); WORKDIR (default
# ./image-drive-bench) holds the image and the prefix. Target: the image at
# most 1.5 times the directory.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
bench_image_setup ./image-drive-bench "$@"

start=63
sectors=$((16 * 2048))
offset=$((start * 512))
rm -f clean.img
truncate -s $(((start + sectors) * 512)) clean.img
mkfs.fat -F 16 -n WIN31 --offset=$start clean.img $((sectors / 2)) >/dev/null
python3 - clean.img "$start" "$sectors" <<'PY'
import struct, sys
path, start, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "r+b") as f:
    mbr = bytearray(512)
    mbr[446:462] = struct.pack("<BBBBBBBBII", 0x80, 1, 1, 0, 0x06, 0xFE, 0xFF, 0xFF, start, count)
    mbr[510:512] = b"\x55\xaa"
    f.write(mbr)
PY
: > empty
mmd -i "clean.img@@$offset" ::/WINDOWS ::/WINDOWS/SYSTEM
mcopy -i "clean.img@@$offset" empty ::/WINDOWS/WIN.INI
mcopy -i "clean.img@@$offset" empty ::/WINDOWS/SYSTEM.INI

to_dir() { "$infsetup" --ui headless --quiet --progman off --prefix "$work/prefix" "$src/examples/demo"; }
to_image() { "$infsetup" --ui headless --quiet --progman off --prefix "$work/unused" --drive C="$work/win.img" "$src/examples/demo"; }

# Warm up, and check that the image install is whole.
rm -rf prefix && to_dir
cp clean.img win.img && to_image
rm -rf out && mkdir out && mcopy -s -n -i "win.img@@$offset" ::/ out/
diff -r prefix/drive_c out > /dev/null || { echo "the image holds otherwise than the directory" >&2; exit 1; }

read -r dir_ms img_ms < <(median_pair_ms 'rm -rf prefix' 'to_dir' 'cp clean.img win.img' 'to_image')
rm -rf prefix out win.img

echo "median of $runs runs, wall clock"
printf '%-40s %6s ms   into a directory: %6s ms   ratio %s (target at most 1.50)\n' \
  "the demo into a hard-disk image as C:" "$img_ms" "$dir_ms" "$(ratio "$img_ms" "$dir_ms")"
