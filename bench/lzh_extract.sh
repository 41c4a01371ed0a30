#!/bin/bash
# Extraction benchmark: a 48 MB -lh1- archive (40 MB of generated word text
# and 8 MB of skewed binary data, made with tools/mklzh) extracted
# with `infsetup lzh extract` and with `lhasa x`, each as a whole process.
# Prints both times, their ratio and the peak resident memory of ours.
#   bench/lzh_extract.sh [INFSETUP] [WORKDIR]
# INFSETUP defaults to the release build in build-lzh-release (configured
# and built when missing, see bench/lib.sh); WORKDIR (default
# build-lzh-release/bench-lzh) keeps the generated data between runs. Both
# may be relative paths. Nothing here is committed.
#
# The archive is made with the repository's archive maker, tools/mklzh/mklzh
# (set MKLZH to use another). lhasa comes from the Debian package of that
# name.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bin=$(bench_infsetup "${1:-}")
work=${2:-$bench_src/build-lzh-release/bench-lzh}
command -v lhasa >/dev/null || { echo "lhasa is not installed (apt-get install lhasa)" >&2; exit 2; }
mkdir -p "$work"
work=$(realpath "$work")
archive=$work/BENCH.LZH
if [ ! -f "$archive" ]; then
  mklzh=$(bench_mklzh)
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

# One run of a command under /usr/bin/time; its report goes to $work/LABEL.N.time.
measure() {  # label, run, directory, command...
  local label=$1 run=$2 dir=$3
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir"
  /usr/bin/time -v "$@" 2>"$work/$label.$run.time" >/dev/null
}
seconds() {  # user + system seconds of a report
  awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u + s}' "$1"
}
# The report of the run of LABEL with the least user + system time.
best_report() {
  local best= best_s= f s
  for f in "$work/$1".*.time; do
    s=$(seconds "$f")
    if [ -z "$best" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best=$f
      best_s=$s
    fi
  done
  echo "$best"
}
show() {  # label, report
  awk -F': ' -v l="$1" '/Elapsed \(wall clock\)/ {w=$2} /Maximum resident/ {m=$2}
    /User time/ {u=$2} /System time/ {s=$2}
    END {printf "%-8s wall %s  user %s  sys %s  max RSS %d KiB\n", l, w, u, s, m}' "$2"
}

# The two side by side, best of $RUNS (default 5).
rm -f "$work"/ours.*.time "$work"/lhasa.*.time
for run in $(seq 1 "${RUNS:-5}"); do
  measure ours "$run" "$work/out-ours" "$bin" lzh extract --quiet -d "$work/out-ours" "$archive"
  measure lhasa "$run" "$work/out-lhasa" sh -c "cd '$work/out-lhasa' && exec lhasa xq '$archive'"
done
# lhasa writes lower-case names, ours are DOS names.
for f in "$work"/out-lhasa/*; do
  name=$(basename "$f" | tr a-z A-Z)
  cmp -s "$work/out-ours/$name" "$f" || { echo "outputs differ: $name" >&2; exit 1; }
done
ours_report=$(best_report ours)
lhasa_report=$(best_report lhasa)
echo "best of ${RUNS:-5} runs (user + sys)"
show ours "$ours_report"
show lhasa "$lhasa_report"
awk -v a="$(seconds "$ours_report")" -v b="$(seconds "$lhasa_report")" \
  'BEGIN {printf "ratio (user+sys, ours / lhasa): %.3f  (target <= 0.30)\n", a / b}'
rss=0
for f in "$work"/ours.*.time; do
  m=$(awk -F': ' '/Maximum resident/ {print $2}' "$f")
  [ "$m" -gt "$rss" ] && rss=$m
done
echo "peak RSS of ours: $rss KiB (target < 8192)"
