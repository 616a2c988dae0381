#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all.
# VANTOR_SANITIZE=thread selects the ThreadSanitizer configuration instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

sanitize="${VANTOR_SANITIZE:-address,undefined}"
build="build/test-${sanitize//,/-}"
jobs="$(nproc)"

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTOR_SANITIZE="$sanitize" \
  -DVANTOR_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
