#!/usr/bin/env bash
# Builds the benchmarks (optimised, no sanitizers) and runs them.
# Extra arguments go to every benchmark program (e.g. --benchmark_filter=Utf8).
# A program that fails does not stop the others: the failures are listed at
# the end, and the script then exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
# The baselines of the codec benchmarks: RapidJSON and protobuf (with protoc,
# which generates their messages at build time), and liquid-dsp (the
# state-variable filter's IIR baseline). Benchmarks only.
scripts/deps.sh rapidjson-dev libprotobuf-dev protobuf-compiler libliquid-dev

build="build/bench"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$(nproc)"
failed=()
# bench_xruns takes minutes and wants quiet processors: run it by hand.
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  [ "$(basename "$b")" = bench_xruns ] && continue
  echo "== $(basename "$b")"
  status=0
  "$b" "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "== $(basename "$b") failed (exit $status)"
    failed+=("$(basename "$b") (exit $status)")
  fi
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "== ${#failed[@]} benchmark program(s) failed:"
  printf '   %s\n' "${failed[@]}"
  exit 1
fi
echo "== every benchmark program ran"
