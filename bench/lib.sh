# Shared by the benchmark scripts (sourced, not run): the best-of-N timer,
# the ratio of two times and the lookup of the programs they run.
#
#   bench_infsetup [INFSETUP]   the host program: INFSETUP when given, else
#                               the release build in build-lzh-release,
#                               configured and built when missing
#   bench_mklzh                 the archive maker mklzh: $MKLZH when set,
#                               else tools/mklzh/mklzh of the repository when
#                               it has one, else shared/tools/mklzh/mklzh
#                               beside the repository; a one-line message and
#                               exit status 2 when there is none
#   best_ms PREPARE CMD...      best of $RUNS (default 5) wall-clock times of
#                               CMD in milliseconds; PREPARE (a shell text)
#                               and a sync run untimed before each
#   best_pair_ms PREP_A CMD_A PREP_B CMD_B
#                               the same for two commands (each a shell
#                               text) run in turn, so that both meet the same
#                               load of a shared machine: "BEST_A BEST_B"
#   median_pair_ms PREP_A CMD_A PREP_B CMD_B
#                               the medians of $runs wall-clock times of two
#                               commands (each a shell text, its PREP run
#                               untimed before it) run in turn: "MED_A MED_B"
#   ratio A B                   A / B with two decimals
#   bench_image_setup DEFAULT_WORKDIR INFSETUP [WORKDIR]
#                               the start of a script run as SCRIPT INFSETUP
#                               [WORKDIR] that makes disk images: sets
#                               infsetup, src, work (made, and the current
#                               directory) and runs ($RUNS, default 7), with
#                               the environment mtools and mkfs.fat want

bench_src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_infsetup() {
  local bin=${1:-}
  if [ -z "$bin" ]; then
    local build=$bench_src/build-lzh-release
    if [ ! -x "$build/infsetup" ]; then
      # GCC's -O3 warns falsely on some string code of the tree; keep those warnings from failing the build.
      cmake -S "$bench_src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINFSETUP_TESTS=OFF \
        -DINFSETUP_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="-Wno-error=restrict -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow" \
        >/dev/null
      cmake --build "$build" --target infsetup -j4 >/dev/null
    fi
    bin=$build/infsetup
  fi
  [ -x "$bin" ] || { echo "no host program at $bin" >&2; exit 2; }
  realpath "$bin"
}

bench_mklzh() {
  local tool=${MKLZH:-}
  if [ -z "$tool" ]; then
    tool=$bench_src/tools/mklzh/mklzh
    [ -x "$tool" ] || tool=$bench_src/../shared/tools/mklzh/mklzh
  fi
  if [ ! -x "$tool" ]; then
    echo "mklzh not found at $tool: set MKLZH to the path of the archive maker" >&2
    exit 2
  fi
  realpath "$tool"
}

bench_now() { date +%s%N; }

best_ms() {
  local prepare=$1
  shift
  local best= t0 t1 ms
  for _ in $(seq 1 "${RUNS:-5}"); do
    eval "$prepare"
    sync
    t0=$(bench_now)
    "$@" >/dev/null
    t1=$(bench_now)
    ms=$(((t1 - t0) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

once_ms() {  # prepare, command (shell texts)
  eval "$1"
  sync
  local t0 t1
  t0=$(bench_now)
  eval "$2" >/dev/null
  t1=$(bench_now)
  echo $(((t1 - t0) / 1000000))
}

best_pair_ms() {
  local best_a= best_b= a b
  for _ in $(seq 1 "${RUNS:-5}"); do
    a=$(once_ms "$1" "$2")
    b=$(once_ms "$3" "$4")
    if [ -z "$best_a" ] || [ "$a" -lt "$best_a" ]; then best_a=$a; fi
    if [ -z "$best_b" ] || [ "$b" -lt "$best_b" ]; then best_b=$b; fi
  done
  echo "$best_a $best_b"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

median_pair_ms() {
  local prep_a=$1 cmd_a=$2 prep_b=$3 cmd_b=$4 a=() b=()
  for _ in $(seq 1 "$runs"); do
    eval "$prep_a"; local t0; t0=$(bench_now); eval "$cmd_a" > /dev/null; a+=($((($(bench_now) - t0) / 1000000)))
    eval "$prep_b"; t0=$(bench_now); eval "$cmd_b" > /dev/null; b+=($((($(bench_now) - t0) / 1000000)))
  done
  echo "$(printf '%s\n' "${a[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" \
    "$(printf '%s\n' "${b[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
}

bench_image_setup() {
  local default_work=$1
  shift
  infsetup=$(realpath "${1:?usage: $0 INFSETUP [WORKDIR]}")
  src=$bench_src
  work=${2:-$default_work}
  runs=${RUNS:-7}
  export MTOOLS_SKIP_CHECK=1 TZ=UTC0 PATH="$PATH:/usr/sbin:/sbin"
  mkdir -p "$work"
  work=$(realpath "$work")
  cd "$work"
}
