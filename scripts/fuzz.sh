#!/usr/bin/env bash
# Fuzzes the compact object decoder with libFuzzer (clang-14); not part of CI.
# Usage: scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-14 libclang-rt-14-dev

build="build/fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF
cmake --build "$build" --target fuzz_compact_decoder fuzz_compact_seeds
mkdir -p "$build/corpus"
"$build/fuzz/fuzz_compact_seeds" "$build/corpus"
"$build/fuzz/fuzz_compact_decoder" -max_total_time="${1:-60}" "$build/corpus"
