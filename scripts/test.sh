#!/usr/bin/env bash
# Sets everything up (packages, the release tree the package is made
# from, the sanitizer builds) and runs every test under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the machine's, the actions' and the
# host's tests under ThreadSanitizer. JOBS=N sets the parallel compile and
# test jobs (default: the cores; at most 8 test jobs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh" --tests
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
# The fuzz run (every target for a share of 100 s) comes first,
# so that the test runner's summary closes the output.
fuzz_failed=0
if [ -x "$here/fuzz/run.sh" ]; then
  bash "$here/fuzz/run.sh" 100 2>&1 | tail -n 200 || fuzz_failed=1
fi
# ThreadSanitizer on the tests that run tasks on threads of their own (the
# suppressions name only what is a library's, each with its reason).
# The death tests fork while an idle thread of the process waits (the
# display thread of an earlier test); their children start the machine's
# own threads, which ThreadSanitizer refuses after such a fork unless told.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$here/scripts/tsan.supp}"
tsan_failed=()
for program in test_platform test_actions test_actions_runs test_host; do
  echo "ThreadSanitizer: $program"
  # The fault sweep runs the whole demo hundreds of times on one thread at
  # a time: the AddressSanitizer run covers it.
  (cd "$here/build-tsan/tests" && "./$program" --gtest_brief=1 --gtest_filter=-FaultInjection.*) ||
    tsan_failed+=("$program")
done
status=0
ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j "$jobs" || status=$?
if [ "$fuzz_failed" -ne 0 ]; then
  echo "Fuzzing found a fault: see the report above"
  status=1
fi
if [ "${#tsan_failed[@]}" -gt 0 ]; then
  echo "ThreadSanitizer failed: ${tsan_failed[*]}"
  status=1
fi
exit "$status"
