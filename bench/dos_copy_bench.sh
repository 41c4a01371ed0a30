#!/bin/bash
# Times a headless [dos] directory copy of 2,000 files (100 MB in all) and a
# copy of one 200 MB file against cp -r --reflink=never of the same data on
# the same file system, with a warm cache, and the installer's start-up on
# its own (a script without a [dos] section).
#
#   bench/dos_copy_bench.sh [INFSETUP] [WORKDIR]
#
# INFSETUP is the host program (a Release build; default: the one
# bench/lib.sh builds); WORKDIR (default ./dos-copy-bench) holds the
# generated data and the copies, and is kept for the next run: the data is
# made once. RUNS (default 5) is the best of.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

infsetup=$(bench_infsetup "${1:-}")
work=${2:-./dos-copy-bench}
runs=${RUNS:-5}
files=2000
file_kb=50      # 2,000 x 50 KB = 100 MB (decimal: 102.4 MB)
big_mb=200

mkdir -p "$work"
work=$(realpath "$work")
cd "$work"

# --- The data ------------------------------------------------------------------------
if [ ! -f data.done ]; then
  rm -rf many big empty
  mkdir -p many/MANY big empty
  # Incompressible bytes; one random block repeated with a per-file header,
  # so that generation stays fast.
  head -c $((file_kb * 1024)) /dev/urandom > block.bin
  for i in $(seq 1 $files); do
    name=$(printf 'F%05d.DAT' "$i")
    { printf '%08d' "$i"; tail -c +9 block.bin; } > "many/MANY/$name"
  done
  head -c $((big_mb * 1024 * 1024)) /dev/urandom > big/BIG.DAT
  rm -f block.bin
  printf '[dos]\r\nmd,C:\\MANY\r\ncopy,A:\\MANY\\*.*,C:\\MANY\r\n' > many/INSTALL.INF
  printf '[dos]\r\nmd,C:\\BIG\r\ncopy,A:\\BIG.DAT,C:\\BIG\\BIG.DAT\r\n' > big/INSTALL.INF
  printf '[dialog]\r\ncaption="Start-up only"\r\n' > empty/INSTALL.INF
  touch data.done
fi

install_disk() {
  "$infsetup" --ui headless --progman off --prefix "$work/prefix" "$work/$1"
}
check_copy() {
  diff -rq "$1" "$2" > /dev/null || { echo "the copy of $1 differs from its source" >&2; exit 1; }
}

# Warm the cache: read every source once, and run each command once.
cat many/MANY/* big/BIG.DAT > /dev/null
rm -rf prefix out && install_disk many && install_disk big
check_copy many/MANY prefix/drive_c/MANY
check_copy big/BIG.DAT prefix/drive_c/BIG/BIG.DAT

startup=$(best_ms 'rm -rf prefix' install_disk empty)
# Each copy and its cp run in turn.
read -r many_inst many_cp < <(best_pair_ms 'rm -rf prefix' 'install_disk many' \
  'rm -rf out; mkdir -p out' 'cp -r --reflink=never many/MANY out/MANY')
read -r big_inst big_cp < <(best_pair_ms 'rm -rf prefix' 'install_disk big' \
  'rm -rf out; mkdir -p out' 'cp --reflink=never big/BIG.DAT out/BIG.DAT')
rm -rf prefix out

echo "best of $runs runs, wall clock"
printf '%-34s %8s ms\n' "installer start-up (no [dos])" "$startup"
printf '%-34s %8s ms   cp -r: %6s ms   ratio %s (without start-up %s)\n' \
  "[dos] copy of $files files" "$many_inst" "$many_cp" \
  "$(ratio "$many_inst" "$many_cp")" "$(ratio $((many_inst - startup)) "$many_cp")"
printf '%-34s %8s ms   cp:    %6s ms   ratio %s (without start-up %s)\n' \
  "[dos] copy of one ${big_mb} MB file" "$big_inst" "$big_cp" \
  "$(ratio "$big_inst" "$big_cp")" "$(ratio $((big_inst - startup)) "$big_cp")"
echo "target: at most 1.30"
