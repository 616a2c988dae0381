#!/usr/bin/env bash
# Builds the tests and runs them in CI's three configurations, one after the
# other: AddressSanitizer with UndefinedBehaviorSanitizer (every test),
# ThreadSanitizer (the tests of code that runs on more than one thread) and
# RealtimeSanitizer, built with clang++-22 (the tests that run code under the
# non-blocking mark); each test declares its runs (cmake/VantorTest.cmake).
# VANTOR_SANITIZE=address,undefined, =thread or =realtime runs that one alone.
# A first argument -jN sets the parallel jobs of building and testing
# (default: VANTOR_JOBS, else every processor); the other arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs="${VANTOR_JOBS:-$(nproc)}"
if [[ "${1:-}" =~ ^-j([0-9]+)$ ]]; then
  jobs="${BASH_REMATCH[1]}"
  shift
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:${TSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:${LSAN_OPTIONS:-}"
# The call-stack suppressions of rtsan.supp match symbolized frames.
export RTSAN_OPTIONS="suppressions=$PWD/scripts/rtsan.supp:${RTSAN_OPTIONS:-}"
if symbolizer="$(command -v llvm-symbolizer)"; then
  export RTSAN_OPTIONS="external_symbolizer_path=$symbolizer:${RTSAN_OPTIONS:-}"
fi

# Each configuration's elapsed seconds, printed at the end (also when a
# step fails).
timings=()
report() {
  if ((${#timings[@]})); then
    echo "=== elapsed (s): configure build test"
    printf '%s\n' "${timings[@]}"
  fi
}
trap report EXIT

run() {
  local sanitize="$1"
  shift
  local build="build/test-${sanitize//,/-}"
  local compilers=()
  if [ "$sanitize" = realtime ]; then
    compilers=(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22)
  fi
  echo "=== VANTOR_SANITIZE=$sanitize"
  local start=$SECONDS configured built
  timings+=("$sanitize: (failed in configure)")
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_SANITIZE="$sanitize" \
    -DVANTOR_BUILD_TESTS=ON \
    "${compilers[@]}"
  configured=$SECONDS
  timings[-1]="$sanitize: $((configured - start)) (failed in build)"
  cmake --build "$build" -j "$jobs"
  built=$SECONDS
  timings[-1]="$sanitize: $((configured - start)) $((built - configured)) (failed in test)"
  # A fresh tree has no record of its tests' times, and ctest would start
  # the long ones (JACK runs, the layering check) last, leaving cores idle at
  # the end: the costs of the tests that took a second or more in a cold run
  # come from scripts/test-costs/, and ctest runs those first.
  local costs="scripts/test-costs/${sanitize//,/-}.txt"
  if [ -f "$costs" ] && [ ! -f "$build/Testing/Temporary/CTestCostData.txt" ]; then
    mkdir -p "$build/Testing/Temporary"
    cp "$costs" "$build/Testing/Temporary/CTestCostData.txt"
  fi
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
  timings[-1]="$sanitize: $((configured - start)) $((built - configured)) $((SECONDS - built))"
}

if [ -n "${VANTOR_SANITIZE:-}" ]; then
  run "$VANTOR_SANITIZE" "$@"
else
  for sanitize in address,undefined thread realtime; do
    run "$sanitize" "$@"
  done
fi
timings+=("total: $SECONDS")
