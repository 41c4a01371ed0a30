#!/bin/bash
# Label chain benchmark: scripts of 1,000, 10,000 and 50,000 [Goto]
# sections, each jumping to the next one's label, the last to the end.
# `infsetup check` of the disk and a headless install of it are timed;
# each jump finds its label from the script's start, so both should grow
# with the length of the chain, not with its square: the time per label
# may at most double from one count to the next ("per label" column, and
# the ratio of each count's time per label to the count's before it).
#
#   bench/label_chain_bench.sh [INFSETUP] [WORKDIR]
#
# INFSETUP defaults to the release build in build-lzh-release (configured
# and built when missing, see bench/lib.sh); WORKDIR (default
# build-lzh-release/bench-labels) keeps the generated disks between runs.
# COUNTS (default "1000 10000 50000") and RUNS (best of, default 3) may be set.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bin=$(bench_infsetup "${1:-}")
work=${2:-$bench_src/build-lzh-release/bench-labels}
counts=${COUNTS:-1000 10000 50000}
export RUNS=${RUNS:-3}
mkdir -p "$work"
work=$(realpath "$work")

make_disk() {  # count
  local n=$1 disk=$work/disk-$1
  [ -f "$disk/done" ] && return
  rm -rf "$disk"
  mkdir -p "$disk"
  awk -v n="$n" 'BEGIN {
    printf "[dialog]\r\ncaption=\"Label chain\"\r\n[Goto]\r\nL%06d\r\n", 1
    for (i = 1; i <= n; i++) printf "[Goto]:L%06d\r\n%s\r\n", i, (i < n ? sprintf("L%06d", i + 1) : "done")
    printf "[dialog]:done\r\ncaption=\"end\"\r\n"
  }' > "$disk/INSTALL.INF"
  touch "$disk/done"
}

quiet() { "$@" 2>/dev/null; }

per_label_us() { awk -v ms="$1" -v n="$2" 'BEGIN { printf "%.2f", ms * 1000 / n }'; }

printf '%-8s %10s %10s %12s %10s %12s\n' labels "check ms" "us/label" "install ms" "us/label" "growth"
prev_check= prev_install=
for n in $counts; do
  make_disk "$n"
  disk=$work/disk-$n
  check_ms=$(best_ms ":" quiet "$bin" check "$disk")
  install_ms=$(best_ms "rm -rf '$work/prefix'" quiet "$bin" --ui headless --progman off --prefix "$work/prefix" "$disk")
  check_per=$(per_label_us "$check_ms" "$n")
  install_per=$(per_label_us "$install_ms" "$n")
  : "${prev_check:=$check_per}" "${prev_install:=$install_per}"
  printf '%-8s %10s %10s %12s %10s %12s\n' "$n" "$check_ms" "$check_per" "$install_ms" "$install_per" \
    "$(ratio "$check_per" "$prev_check")/$(ratio "$install_per" "$prev_install")"
  prev_check=$check_per prev_install=$install_per
done
rm -rf "$work/prefix"
echo "target: the time per label at most doubles from one count to the next (growth: check/install against the count before)"
