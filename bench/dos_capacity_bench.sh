#!/bin/bash
# Times a headless [dos] directory copy of many small files onto C: without
# a capacity and with `--drive C=,size=1G`, and prints the ratio of the two
# (the drive's use must be followed as the files are written, not counted
# again for each file).
#
#   bench/dos_capacity_bench.sh [INFSETUP] [WORKDIR]
#
# INFSETUP is the host program (a Release build; default: the one
# bench/lib.sh builds); WORKDIR (default
# ./dos-capacity-bench) holds the generated data and the copies, and is
# kept for the next run: the data is made once. COUNTS (default
# "5000 20000") are the file counts, RUNS (default 3) the runs of each,
# TIMEOUT (default 300) the seconds after which a run counts as never
# finishing.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

infsetup=$(bench_infsetup "${1:-}")
work=${2:-./dos-capacity-bench}
runs=${RUNS:-3}
counts=${COUNTS:-5000 20000}
limit=${TIMEOUT:-300}
file_bytes=200

mkdir -p "$work"
work=$(realpath "$work")
cd "$work"

# --- The data ------------------------------------------------------------------------
for n in $counts; do
  [ -f "disk$n/data.done" ] && continue
  rm -rf "disk$n"
  mkdir -p "disk$n/MANY"
  head -c "$file_bytes" /dev/urandom > block.bin
  (
    cd "disk$n/MANY"
    for i in $(seq 1 "$n"); do
      name=$(printf 'F%07d' "$i")
      name="${name:0:8}.DAT"
      printf '%08d' "$i" > "$name"
      tail -c +9 ../../block.bin >> "$name"
    done
  )
  rm -f block.bin
  printf '[dos]\r\nmd,C:\\MANY\r\ncopy,A:\\MANY\\*.*,C:\\MANY\r\n' > "disk$n/INSTALL.INF"
  touch "disk$n/data.done"
done

# Best of $runs wall-clock times in milliseconds of an install of disk $1
# with the options that follow; "never" past $limit seconds.
best_ms() {
  local disk=$1
  shift
  local best=
  for _ in $(seq 1 "$runs"); do
    rm -rf prefix
    sync
    local t0 t1 ms
    t0=$(bench_now)
    # `--` ends the options: --drive takes every word after it.
    local rc=0
    timeout "$limit" "$infsetup" --ui headless --progman off --prefix "$work/prefix" "$@" \
      -- "$work/$disk" > /dev/null || rc=$?
    if [ "$rc" -eq 124 ]; then
      echo never
      return
    fi
    [ "$rc" -eq 0 ] || { echo "the install of $disk failed ($rc)" >&2; exit 1; }
    t1=$(bench_now)
    ms=$(((t1 - t0) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  local copied
  copied=$(find prefix/drive_c/MANY -type f | wc -l)
  [ "$copied" -eq "$(find "$disk/MANY" -type f | wc -l)" ] || { echo "the copy of $disk is incomplete" >&2; exit 1; }
  echo "$best"
}

echo "best of $runs runs, wall clock"
for n in $counts; do
  cat "disk$n"/MANY/* > /dev/null
  plain=$(best_ms "disk$n")
  sized=$(best_ms "disk$n" --drive C=,size=1G)
  if [ "$sized" = never ] || [ "$plain" = never ]; then
    printf '%-28s %8s ms   size=1G: %8s ms   ratio -\n' "[dos] copy of $n files" "$plain" "$sized (over ${limit} s)"
  else
    printf '%-28s %8s ms   size=1G: %8s ms   ratio %s\n' "[dos] copy of $n files" "$plain" "$sized" \
      "$(ratio "$sized" "$plain")"
  fi
done
rm -rf prefix
echo "target: at most 1.20"
