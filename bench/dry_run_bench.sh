#!/bin/bash
# Times a --dry-run of the demo against the real run of it, side by side
# in one run with a warm cache, over drives that hold much: a prefix of
# 1 GiB (a file of that size beside the installation) and a drive D: of
# 10,000 small files; then the peak memory (the largest resident size
# /usr/bin/time -v tells) of a dry run of the demo into that prefix.
#
#   bench/dry_run_bench.sh [INFSETUP] [WORKDIR]
#
# INFSETUP is the host program (a Release build; the default one of
# bench/lib.sh when not given); WORKDIR (default ./dry-run-bench) holds the
# prefix and the drive. Targets: each dry run at most 1.2 times its real
# run, and the peak memory under 32 MiB.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
infsetup=$(bench_infsetup "${1:-}")
src=$bench_src
work=$(realpath -m "${2:-./dry-run-bench}")
runs=${RUNS:-7}
mkdir -p "$work"
cd "$work"
[ -x /usr/bin/time ] || { echo "/usr/bin/time (GNU time) is needed for the peak memory" >&2; exit 2; }

demo() { "$infsetup" --ui headless --quiet --progman off --prefix "$work/prefix" "$@" "$src/examples/demo"; }

# The prefix: the demo installed once, and 1 GiB beside it.
rm -rf prefix drive_d
demo
head -c $((1 << 30)) /dev/urandom > prefix/drive_c/BIG.DAT
# The drive of 10,000 files, in 100 directories.
python3 - drive_d <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    os.makedirs(f"{root}/D{d:03d}")
    for f in range(100):
        with open(f"{root}/D{d:03d}/F{f:03d}.TXT", "wb") as out:
            out.write(b"x" * (64 + f))
PY

read -r real_ms dry_ms < <(median_pair_ms ':' 'demo' ':' 'demo --dry-run >/dev/null')
read -r real_d_ms dry_d_ms < <(median_pair_ms ':' "demo --drive D=$work/drive_d" ':' \
  "demo --drive D=$work/drive_d --dry-run >/dev/null")
peak_kib=$(/usr/bin/time -v "$infsetup" --ui headless --quiet --progman off --prefix "$work/prefix" --dry-run \
  "$src/examples/demo" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
rm -rf prefix drive_d

echo "median of $runs runs, wall clock"
printf '%-44s %6s ms   real run: %6s ms   ratio %s (target at most 1.20)\n' \
  "a dry run of the demo, prefix of 1 GiB" "$dry_ms" "$real_ms" "$(ratio "$dry_ms" "$real_ms")"
printf '%-44s %6s ms   real run: %6s ms   ratio %s (target at most 1.20)\n' \
  "the same with a --drive D= of 10,000 files" "$dry_d_ms" "$real_d_ms" "$(ratio "$dry_d_ms" "$real_d_ms")"
printf '%-44s %6s KiB (target under 32768)\n' "peak memory of the dry run" "$peak_kib"
