#!/bin/bash
# Builds the LZH fuzz target with clang and runs it for a bounded time
# (default 60 s) on a corpus seeded with the committed fixtures.
#   fuzz/run.sh [SECONDS]
# Exit status 0 when the run ends without a crash or sanitizer report.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build-lzh-fuzz
seconds=${1:-60}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DINFSETUP_FUZZ=ON -DINFSETUP_SANITIZE=ON -DINFSETUP_TESTS=OFF -DINFSETUP_BENCH=OFF >/dev/null
fi
# Quiet when it builds; when it does not, build again to show why.
cmake --build "$build" --target lzh_fuzz -j8 >/dev/null || cmake --build "$build" --target lzh_fuzz -j1
corpus=$build/lzh-corpus
mkdir -p "$corpus"
# The small fixtures only: large seeds spend the time decoding, not exploring.
cp "$src"/tests/lzh/data/dirs.lzh "$src"/tests/lzh/data/stored.lzh "$corpus"/
cd "$build"
./fuzz/lzh_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus"
