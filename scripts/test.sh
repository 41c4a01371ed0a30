#!/usr/bin/env bash
# Sets everything up (packages, release and sanitizer builds) and runs every
# test under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
# The fuzz run (a bounded time on the LZH reader and decoder) comes first,
# so that the test runner's summary closes the output.
if [ -x "$here/fuzz/run.sh" ]; then
  bash "$here/fuzz/run.sh" 60 2>&1 | tail -n 40
fi
ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j "$jobs"
