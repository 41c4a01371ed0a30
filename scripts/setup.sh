#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then configures
# and builds the release and the sanitizer trees.
#   scripts/setup.sh            packages + every build
#   scripts/setup.sh --packages packages only
#   scripts/setup.sh --tests    packages + the trees the tests run in (the
#                               sanitizer tree, which also compiles the
#                               benchmarks, and the ThreadSanitizer tree)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev lld
  libsdl2-dev libfreetype-dev fonts-liberation libpng-dev
  libcli11-dev nlohmann-json3-dev libarchive-dev libxxhash-dev
  dosfstools mtools
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  lhasa default-jre-headless default-jdk-headless jlha-utils
  locales-all python3
  chromium imagemagick
)

need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

[ "${1:-}" = "--packages" ] && exit 0

jobs="$(nproc)"
tests_only=0
[ "${1:-}" = "--tests" ] && tests_only=1
# The release tree is the one to run and to benchmark; the tests run in the
# sanitizer tree, so each tree builds only what is used from it. The test
# run leaves the release tree out and compiles the benchmarks in the
# sanitizer tree instead, so that they still build.
if [ "$tests_only" -eq 0 ]; then
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINFSETUP_TESTS=OFF >/dev/null
  cmake --build "$here/build" -j "$jobs"
fi
cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINFSETUP_SANITIZE=ON \
  -DINFSETUP_BENCH="$([ "$tests_only" -eq 1 ] && echo ON || echo OFF)" >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
# ThreadSanitizer: only the programs scripts/test.sh runs under it.
cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINFSETUP_SANITIZE_THREAD=ON \
  -DINFSETUP_BENCH=OFF >/dev/null
cmake --build "$here/build-tsan" -j "$jobs" --target test_platform test_actions test_actions_runs test_host infsetup
