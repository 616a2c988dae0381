#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all.
# VANTOR_SANITIZE=thread selects the ThreadSanitizer configuration instead, and
# VANTOR_SANITIZE=realtime the RealtimeSanitizer one (built with clang++-22).
# VANTOR_JOBS sets the parallel jobs (default: every processor); arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

sanitize="${VANTOR_SANITIZE:-address,undefined}"
build="build/test-${sanitize//,/-}"
jobs="${VANTOR_JOBS:-$(nproc)}"

compilers=()
if [ "$sanitize" = realtime ]; then
  compilers=(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22)
fi

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTOR_SANITIZE="$sanitize" \
  -DVANTOR_BUILD_TESTS=ON \
  "${compilers[@]}"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:${TSAN_OPTIONS:-}"
if symbolizer="$(command -v llvm-symbolizer)"; then
  export RTSAN_OPTIONS="external_symbolizer_path=$symbolizer:${RTSAN_OPTIONS:-}"
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
