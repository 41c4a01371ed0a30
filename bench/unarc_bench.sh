#!/bin/bash
# Whole-archive unarc benchmark: archives of 1,000, 2,500 and 10,000 small
# -lh1- members (made with tools/mklzh), each unpacked by a headless
# install whose [dos] section holds `unarc,C:\OUT\,A:\ARCHIVE`, against
# `infsetup lzh extract` of the same archive. unarc extracts member by
# number, walking the headers from the start for every member, so its time
# grows with the square of the count; the ratios show what that walk costs.
#
#   bench/unarc_bench.sh [INFSETUP] [WORKDIR]
#
# INFSETUP defaults to the release build in build-lzh-release (configured
# and built when missing, see bench/lib.sh); WORKDIR (default
# build-lzh-release/bench-unarc) keeps the generated archives between runs.
# COUNTS (default "1000 2500 10000") and RUNS (best of, default 3) may be
# set, and MKLZH: the path of the archive maker (shared/tools/mklzh/mklzh
# beside the repository by default).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bin=$(bench_infsetup "${1:-}")
work=${2:-$bench_src/build-lzh-release/bench-unarc}
counts=${COUNTS:-1000 2500 10000}
export RUNS=${RUNS:-3}
mkdir -p "$work"
work=$(realpath "$work")

# One disk directory per count: the archive and an install.inf unpacking it.
make_disk() {  # count
  local n=$1 disk=$work/disk-$1
  [ -f "$disk/done" ] && return
  local mklzh
  mklzh=$(bench_mklzh)
  rm -rf "$disk"
  mkdir -p "$disk/files"
  python3 - "$disk/files" "$n" <<'PY'
import os, random, sys
d, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(n)
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(2, 9)))
         for _ in range(400)]
for i in range(1, n + 1):
    size = rng.randint(200, 1200)
    text = []
    length = 0
    while length < size:
        w = rng.choice(words)
        text.append(w)
        length += len(w) + 1
    with open(os.path.join(d, "F%05d.TXT" % i), "w", newline="") as f:
        f.write(" ".join(text)[:size] + "\r\n")
PY
  (cd "$disk/files" && ls | sort | xargs "$mklzh" "../M$n.LZH" -lh1- > /dev/null)
  rm -rf "$disk/files"
  printf '[dos]\r\nmd,C:\\OUT\r\nunarc,C:\\OUT\\,A:\\M%s.LZH\r\n' "$n" > "$disk/INSTALL.INF"
  touch "$disk/done"
}

printf '%-8s %10s %12s %14s %8s\n' members "archive" "unarc ms" "extract ms" ratio
for n in $counts; do
  make_disk "$n"
  disk=$work/disk-$n
  archive=$disk/M$n.LZH
  cat "$archive" > /dev/null
  extract_ms=$(best_ms "rm -rf '$work/out'; mkdir -p '$work/out'" \
    "$bin" lzh extract --quiet -d "$work/out" "$archive")
  unarc_ms=$(best_ms "rm -rf '$work/prefix'" \
    "$bin" --ui headless --progman off --prefix "$work/prefix" "$disk")
  # Both must have written the same files.
  diff -rq "$work/out" "$work/prefix/drive_c/OUT" > /dev/null ||
    { echo "unarc and lzh extract wrote different files for $n members" >&2; exit 1; }
  [ "$(ls "$work/out" | wc -l)" -eq "$n" ] || { echo "lzh extract did not write $n files" >&2; exit 1; }
  printf '%-8s %10s %12s %14s %8s\n' "$n" "$(stat -c %s "$archive")" "$unarc_ms" "$extract_ms" \
    "$(ratio "$unarc_ms" "$extract_ms")"
done
rm -rf "$work/out" "$work/prefix"
echo "target: ratio at most 5 at 2,500 members"
