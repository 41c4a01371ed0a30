#!/bin/bash
# Builds the fuzz targets with clang and runs each of them on its seed
# corpus, the time shared among them: at most SECONDS in all (default 60).
#   fuzz/run.sh [SECONDS] [TARGET...]      (targets: lzh script check answers profile dde group fat image journal)
# The inputs follow from FUZZ_SEED (default 1), so that a run finds what the
# same run found before; FUZZ_SEED=0 takes a new seed each time.
# Exit status 0 when no target crashed or reported a sanitizer fault; a
# crashing input is left in the build directory (crash-*) and named.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build-fuzz
seconds=${1:-60}
seed=${FUZZ_SEED:-1}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(lzh script check answers profile dde group fat image journal)
# (Each target runs about a second past its share: starting, loading.)
share=$(((seconds - ${#targets[@]}) / ${#targets[@]}))
[ "$share" -ge 1 ] || share=1
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DINFSETUP_FUZZ=ON -DINFSETUP_SANITIZE=ON -DINFSETUP_TESTS=OFF -DINFSETUP_BENCH=OFF >/dev/null
fi
names=()
for t in "${targets[@]}"; do names+=("${t}_fuzz"); done
# Quiet when it builds; when it does not, build again to show why.
cmake --build "$build" --target "${names[@]}" -j6 >/dev/null || cmake --build "$build" --target "${names[@]}" -j1
status=0
for t in "${targets[@]}"; do
  corpus=$build/corpus-$t
  mkdir -p "$corpus"
  if [ "$t" = lzh ]; then
    # The small fixtures only: large seeds spend the time decoding, not exploring.
    cp "$src"/tests/lzh/data/dirs.lzh "$src"/tests/lzh/data/stored.lzh "$corpus"/
  else
    cp "$src"/fuzz/corpus/"$t"/* "$corpus"/
  fi
  echo "== ${t}_fuzz, ${share} s"
  # A whole-time bound beside libFuzzer's own: the last input may run long.
  log=$build/${t}_fuzz.log
  if (cd "$build" && timeout $((share + 30)) ./fuzz/"${t}"_fuzz -max_total_time="$share" -seed="$seed" -max_len=4096 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >"$log" 2>&1); then
    tail -n 6 "$log"
  else
    # The report from its first line, the frames inside libFuzzer left out.
    sed -n '/^==[0-9]*==\|^SUMMARY\|^MS:/,$p' "$log" | grep -v 'in fuzzer::\|libFuzzer has\|Combine libFuzzer' | head -n 60
    echo "${t}_fuzz FAILED"
    status=1
  fi
done
exit $status
