#!/bin/bash
# Extraction benchmark: a 48 MB -lh1- archive (40 MB of generated word text
# and 8 MB of skewed binary data, made with tools/mklzh) extracted
# with `infsetup lzh extract` and with `lhasa x`, each as a whole process.
# Prints both times, their ratio and the peak resident memory of ours.
#   bench/lzh_extract.sh [INFSETUP] [WORKDIR]
# INFSETUP defaults to the release build in build-lzh-release (configured
# and built when missing); WORKDIR (default build-lzh-release/bench-lzh)
# keeps the generated data between runs. Nothing here is committed.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build-lzh-release
bin=${1:-}
work=${2:-$build/bench-lzh}
if [ -z "$bin" ]; then
  if [ ! -x "$build/infsetup" ]; then
    # GCC's -O3 warns falsely on some string code of the tree; keep those warnings from failing the build.
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINFSETUP_TESTS=OFF -DINFSETUP_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-Wno-error=restrict -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow" >/dev/null
    cmake --build "$build" --target infsetup -j8 >/dev/null
  fi
  bin=$build/infsetup
fi
# Both tools come with scripts/setup.sh: lhasa is a Debian package, and
# tools/mklzh needs jlha-utils and a JDK.
mklzh=$src/tools/mklzh/mklzh
command -v lhasa >/dev/null || { echo "lhasa is not installed (scripts/setup.sh --packages installs it)" >&2; exit 2; }
mkdir -p "$work"
archive=$work/BENCH.LZH
if [ ! -f "$archive" ]; then
  python3 - "$work" <<'PY'
import itertools, math, os, random, sys
d = sys.argv[1]
rng = random.Random(48)
# Word text: 5000 made-up words drawn with a Zipf-like weight, in lines of 4 to 14 words.
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz'[:rng.randint(8, 26)])
                 for _ in range(rng.randint(1, 10))) for _ in range(5000)]
cum = list(itertools.accumulate(1.0 / (i + 1) for i in range(len(words))))
target = 40 * 1000 * 1000
out, n = [], 0
while n < target:
    drawn = rng.choices(words, cum_weights=cum, k=200000)
    i = 0
    while i < len(drawn) and n < target:
        k = rng.randint(4, 14)
        line = " ".join(drawn[i:i + k]) + ".\r\n"
        out.append(line)
        n += len(line)
        i += k
with open(os.path.join(d, "TEXT.TXT"), "w", newline="") as f:
    f.write("".join(out)[:target])
# Skewed binary data: byte values with an exponential weight.
weights = [math.exp(-0.05 * v) for v in range(256)]
data = bytes(rng.choices(range(256), weights=weights, k=8 * 1000 * 1000))
with open(os.path.join(d, "DATA.BIN"), "wb") as f:
    f.write(data)
PY
  (cd "$work" && "$mklzh" BENCH.LZH -lh1- TEXT.TXT DATA.BIN)
  rm -f "$work/TEXT.TXT" "$work/DATA.BIN"
fi
ls -l "$archive" | awk '{printf "archive: %s bytes\n", $5}'

measure() {  # label, directory, command...
  local label=$1 dir=$2
  shift 2
  rm -rf "$dir"
  mkdir -p "$dir"
  /usr/bin/time -v "$@" 2>"$work/$label.time" >/dev/null
  awk -F': ' -v l="$label" '/Elapsed \(wall clock\)/ {w=$2} /Maximum resident/ {m=$2}
    /User time/ {u=$2} /System time/ {s=$2}
    END {printf "%-8s wall %s  user %s  sys %s  max RSS %d KiB\n", l, w, u, s, m}' "$work/$label.time"
}
seconds() {  # user + system seconds of a run
  awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u + s}' "$work/$1.time"
}

measure ours "$work/out-ours" "$bin" lzh extract --quiet -d "$work/out-ours" "$archive"
measure lhasa "$work/out-lhasa" sh -c "cd '$work/out-lhasa' && exec lhasa xq '$archive'"
# lhasa writes lower-case names, ours are DOS names.
for f in "$work"/out-lhasa/*; do
  name=$(basename "$f" | tr a-z A-Z)
  cmp -s "$work/out-ours/$name" "$f" || { echo "outputs differ: $name" >&2; exit 1; }
done
ours=$(seconds ours)
theirs=$(seconds lhasa)
awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "ratio (user+sys, ours / lhasa): %.3f  (target <= 0.30)\n", a / b}'
rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/ours.time")
echo "peak RSS of ours: $rss KiB (target < 8192)"
