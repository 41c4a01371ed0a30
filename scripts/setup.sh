#!/usr/bin/env bash
# Installs the Debian packages the build needs, then configures and builds
# the trees asked for. One line per stage; each stage's output goes to a
# log in build-logs/, shown only when the stage fails.
#   scripts/setup.sh             packages + every tree
#   scripts/setup.sh --packages  the packages of every tree, nothing built
#   scripts/setup.sh --release   the program's packages + build/ (release), what the demo needs
#   scripts/setup.sh --tests     every package + the trees the tests run in: build-asan/
#                                (sanitizers, which also compiles the benchmarks), build-tsan/
#                                (threads) and build/ (the release tree the package is made from)
# JOBS=N sets the number of parallel compile jobs (default: the cores).
# The release tree is compiled with clang when it is there (GCC 12 warns
# about its own library's code at -O2); the sanitizer trees with the
# system's compiler. CXX and CC, when set, choose for every tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-all}"
case "$mode" in
  all | --packages | --release | --tests) ;;
  *)
    echo "usage: scripts/setup.sh [--packages|--release|--tests]" >&2
    exit 2
    ;;
esac
jobs="${JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "setup: JOBS=$jobs is not a number of jobs" >&2
  exit 2
fi
logs="$here/build-logs"
mkdir -p "$logs"

# What the program needs to build and to run the demo.
program_packages=(
  build-essential cmake ninja-build pkg-config git
  clang lld
  libsdl2-dev libncurses-dev libfreetype-dev fonts-liberation libpng-dev
  libcli11-dev nlohmann-json3-dev libarchive-dev libxxhash-dev
  dosfstools mtools help2man python3
)
# What the tests, the benchmarks and the package check need besides.
test_packages=(
  libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool tmux
  libarchive-tools
  lhasa default-jre-headless default-jdk-headless jlha-utils
  dosbox
  locales-all
  chromium imagemagick
  dpkg-dev lintian man-db
)

# stage NAME LOG COMMAND...: runs COMMAND with its output in LOG, in one line.
stage() {
  local name="$1" log="$2"
  shift 2
  local start=$SECONDS
  printf 'setup: %s ... ' "$name"
  if "$@" >"$log" 2>&1; then
    echo "done ($((SECONDS - start)) s)"
  else
    echo "FAILED (log: $log)"
    tail -n 60 "$log" >&2
    exit 1
  fi
}

install_packages() {
  local need=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
  [ "${#need[@]}" -gt 0 ] || return 0
  local sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "installing: ${need[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${need[@]}"
}

packages=("${program_packages[@]}")
[ "$mode" = --release ] || packages+=("${test_packages[@]}")
stage "Debian packages" "$logs/packages.log" install_packages "${packages[@]}"
[ "$mode" = --packages ] && exit 0

release_compilers=()
if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null 2>&1; then
  release_compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
release_build() {
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINFSETUP_TESTS=OFF \
    -DINFSETUP_BENCH="${release_bench:-ON}" "${release_compilers[@]}"
  cmake --build "$here/build" -j "$jobs"
}
asan_build() {
  cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINFSETUP_SANITIZE=ON \
    -DINFSETUP_BENCH="$1"
  cmake --build "$here/build-asan" -j "$jobs"
}
tsan_build() {
  # Only the programs scripts/test.sh runs under ThreadSanitizer.
  cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINFSETUP_SANITIZE_THREAD=ON \
    -DINFSETUP_BENCH=OFF
  cmake --build "$here/build-tsan" -j "$jobs" --target test_platform test_actions test_actions_runs test_host infsetup
}
compiler_name() {
  if [ "${#release_compilers[@]}" -gt 0 ]; then echo clang; else echo "${CXX:-the default compiler}"; fi
}

case "$mode" in
  --release)
    stage "release tree build/ ($(compiler_name), $jobs jobs)" "$logs/release.log" release_build
    ;;
  --tests)
    # The test run compiles the benchmarks in the sanitizer tree, so that
    # they still build; the release tree is the one the package comes from.
    release_bench=OFF
    stage "release tree build/ ($(compiler_name), $jobs jobs)" "$logs/release.log" release_build
    stage "sanitizer tree build-asan/ ($jobs jobs)" "$logs/asan.log" asan_build ON
    stage "ThreadSanitizer tree build-tsan/ ($jobs jobs)" "$logs/tsan.log" tsan_build
    ;;
  all)
    stage "release tree build/ ($(compiler_name), $jobs jobs)" "$logs/release.log" release_build
    stage "sanitizer tree build-asan/ ($jobs jobs)" "$logs/asan.log" asan_build OFF
    stage "ThreadSanitizer tree build-tsan/ ($jobs jobs)" "$logs/tsan.log" tsan_build
    ;;
esac
