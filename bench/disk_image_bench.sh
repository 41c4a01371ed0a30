#!/bin/bash
# Times the demo's install from its 1.44M floppy image against the same
# install from its directory, side by side in one run, and a whole install
# of a full 2.88M image (a [dos] copy of its directories to C:, start-up and
# the writing to C: included) against mtools' mcopy -s of the same image,
# with a warm cache. The reading alone is measured by
# build/bench/disk_read_bench.
#
#   bench/disk_image_bench.sh INFSETUP [WORKDIR]
#
# INFSETUP is the host program (a Release build); WORKDIR (default
# ./disk-image-bench) holds the images and the copies. Target: the image
# at most 1.2 times the directory.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
bench_image_setup ./disk-image-bench "$@"

# --- The data ----------------------------------------------------------------------
rm -rf demo big
mkdir -p demo big/DIR1 big/DIR2 big/DIR3 big/DIR4
cp -r "$src/examples/demo/." demo/
rm -f demo/choose-otherwise.answers
rm -f demo.img big.img
mkfs.fat -C -n DEMO demo.img 1440 >/dev/null
(cd demo && mcopy -m -s -i "$work/demo.img" ./* ::/)
# 2.88M: four directories of 55 files of 11.5 KB each, about 2.6 MB.
head -c 11776 /dev/urandom > block.bin
for d in 1 2 3 4; do
  for i in $(seq 1 55); do
    { printf '%08d' "$((d * 100 + i))"; tail -c +9 block.bin; } > "big/DIR$d/$(printf 'F%05d.DAT' "$i")"
  done
done
{
  printf '[dos]\r\n'
  for d in 1 2 3 4; do printf 'md,C:\\DIR%d\r\ncopy,A:\\DIR%d\\*.*,C:\\DIR%d\r\n' "$d" "$d" "$d"; done
} > big/INSTALL.INF
mkfs.fat -C big.img 2880 >/dev/null
(cd big && mcopy -s -i "$work/big.img" ./* ::/)
rm -f block.bin
mkdir -p empty
printf '[dialog]\r\ncaption="Start-up only"\r\n' > empty/INSTALL.INF

install() { "$infsetup" --ui headless --progman off --prefix "$work/prefix" "$@"; }

# Warm up, and check that each copy is whole.
rm -rf prefix && install demo && install demo.img
rm -rf prefix && install big.img
for d in 1 2 3 4; do diff -rq "big/DIR$d" "prefix/drive_c/DIR$d" > /dev/null || { echo "DIR$d differs" >&2; exit 1; }; done
rm -rf out && mkdir out && mcopy -s -n -i big.img '::/*' out/

read -r dir_ms img_ms < <(median_pair_ms 'rm -rf prefix' 'install demo' 'rm -rf prefix' 'install demo.img')
read -r big_ms mcopy_ms < <(median_pair_ms 'rm -rf prefix' 'install big.img' \
  'rm -rf out; mkdir out' "mcopy -s -n -i big.img '::/*' out/")
read -r bigdir_ms startup_ms < <(median_pair_ms 'rm -rf prefix' 'install big' 'rm -rf prefix' 'install empty')
rm -rf prefix out

echo "median of $runs runs, wall clock"
printf '%-40s %6s ms   from its directory: %6s ms   ratio %s (target at most 1.20)\n' \
  "the demo from its 1.44M image" "$img_ms" "$dir_ms" "$(ratio "$img_ms" "$dir_ms")"
printf '%-40s %6s ms   mcopy -s:           %6s ms   ratio %s\n' \
  "installing every file of a 2.88M image" "$big_ms" "$mcopy_ms" "$(ratio "$big_ms" "$mcopy_ms")"
printf '%-40s %6s ms   (start-up alone:    %6s ms)\n' "the same install from a directory" "$bigdir_ms" "$startup_ms"
