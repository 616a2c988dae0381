#!/usr/bin/env bash
# Fuzzes the compact object decoder and the WAV/RF64 header walk with
# libFuzzer (clang-14); not part of CI. Each fuzzer runs for the given time.
# Usage: scripts/fuzz.sh [seconds]   (default 60 each)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-14 libclang-rt-14-dev

build="build/fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF
cmake --build "$build" --target fuzz_compact_decoder fuzz_compact_seeds fuzz_wave_header fuzz_wave_seeds

mkdir -p "$build/corpus" "$build/corpus-wave"
"$build/fuzz/fuzz_compact_seeds" "$build/corpus"
"$build/fuzz/fuzz_compact_decoder" -max_total_time="${1:-60}" "$build/corpus"
"$build/fuzz/fuzz_wave_seeds" "$build/corpus-wave"
"$build/fuzz/fuzz_wave_header" -max_total_time="${1:-60}" -max_len=4096 "$build/corpus-wave"
